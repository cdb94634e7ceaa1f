// Display, text and keyboard services of the virtual PC, as the program calls them.
// Modes follow the PC video BIOS numbering; -1 restores the mode active at program start.
#pragma once

#include <cstdint>

constexpr int16_t STARTUP_MODE = -1;

struct VideoConfig {
  int16_t pixel_columns;  // 0 in text modes
  int16_t pixel_rows;     // 0 in text modes
};

// Non-zero: the mode is active, the screen blank, view origin (0, 0), text position (1, 1), and in
// graphics modes the drawing colour is the mode's highest index. 0: refused, nothing changed.
int16_t set_video_mode(int16_t mode);
VideoConfig get_video_config();

void set_draw_color(int16_t color);        // clamped to the mode's highest index
void set_background_color(int32_t color);  // 0x00BBGGRR, components 0 to 63
void set_text_color(int16_t color);
void set_text_position(int16_t row, int16_t column);  // both from 1
void write_text(const char* text);
void clear_screen();

void set_view_origin(int16_t x, int16_t y);
void move_to(int16_t x, int16_t y);
void line_to(int16_t x, int16_t y);
void draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
void set_pixel(int16_t x, int16_t y);

// Waits for a key, no echo. A key without a character code gives 0, then its scan code.
uint8_t wait_key();
// Non-zero if a key is waiting; does not consume it.
int16_t key_waiting();
