// The virtual PC's screen as the cells of a text terminal, and the bytes that bring a terminal
// from one picture to the next. Pure logic: the terminal front-end writes what comes out.
//
// Text modes show as the terminal's own cells (the PC character set as Unicode, the palette's
// colours). Graphics modes show as half blocks, each cell two pixels one above the other, the
// picture scaled to a 4:3 monitor and centred. Only cells that differ from what the terminal
// shows are sent, each frame inside synchronized output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace vpc::term {

// How colours are sent: 24-bit where the terminal says so (or does not say otherwise), else the
// nearest of the 240 fixed colours of a 256-colour terminal.
enum class ColorDepth : uint8_t { truecolor, indexed256 };
ColorDepth color_depth_for(const char* term, const char* colorterm);

// The terminal's own foreground or background colour (what it shows after SGR 0).
constexpr uint32_t DEFAULT_COLOR = 0xFF000000u;
// The foreground of a blank cell: nothing of it shows, so it needs no colour.
constexpr uint32_t ANY_COLOR = 0xFE000000u;

// One terminal cell: a character and its colours (0x00RRGGBB or one of the two above).
struct Cell {
  char32_t ch;
  uint32_t fg;
  uint32_t bg;
  bool operator==(const Cell&) const = default;
};

// The upper half block: its foreground is a cell's upper pixel, its background the lower one.
constexpr char32_t UPPER_HALF_BLOCK = 0x2580;

// A graphics picture keeps the monitor's 4:3. A terminal cell is about twice as high as wide,
// so the halves of a half block count as square.
constexpr int MONITOR_ASPECT_WIDTH = 4;
constexpr int MONITOR_ASPECT_HEIGHT = 3;
// Below this a graphics picture would be a blur of a few cells: the too-small line shows instead.
constexpr int MIN_GRAPHICS_ROWS = 12;

// Where the picture stands in the terminal (cells, from 0).
struct Layout {
  enum class Kind : uint8_t { text, graphics, too_small };
  Kind kind = Kind::too_small;
  int left = 0, top = 0;      // the picture's first cell in the terminal
  int columns = 0, rows = 0;  // the picture's size in cells
  int first_text_row = 0;     // text modes: the screen row shown in the terminal's top row
  int need_columns = 0, need_rows = 0;  // too small: what the picture needs
};

// Text modes need the grid's columns; a terminal with fewer rows than the grid shows the rows
// that end at the last one in use (text or the console cursor), as a scrolled console would.
// Graphics modes take the largest 4:3 picture that fits, centred.
Layout layout_for(const ScreenView& view, int term_columns, int term_rows);

// The colour index a block of pixels shows as: the most frequent one other than 0 (the
// background), so that a one-pixel trail in a scaled-down picture stays visible; ties go to
// the higher index; 0 when every pixel is background.
uint8_t block_color(const ScreenView& view, int x0, int y0, int x1, int y1);

// The cells of the whole terminal for this view (too small: the one-line message).
void compose(const ScreenView& view, int term_columns, int term_rows, std::vector<Cell>& cells);

// The line shown instead of a picture that does not fit.
std::string too_small_message(const Layout& layout, int term_columns, int term_rows);

class FrameRenderer {
 public:
  explicit FrameRenderer(ColorDepth depth = ColorDepth::truecolor) : depth_(depth) {}

  // The terminal's size in cells; the next frame clears it and draws everything.
  void resize(int columns, int rows);
  // The terminal's contents are unknown (after a suspend, for example): redraw everything.
  void invalidate() { cleared_ = false; }

  // Appends the bytes that bring the terminal to this view: nothing when it shows it already.
  void render(const ScreenView& view, std::string& out);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  const std::vector<Cell>& shown() const { return shown_; }

 private:
  void move_to(int row, int column, std::string& out);
  void set_colors(const Cell& cell, std::string& out);
  void append_color(bool foreground, uint32_t rgb, std::string& out);

  ColorDepth depth_;
  int columns_ = 80, rows_ = 24;
  bool cleared_ = false;      // shown_ is what the terminal shows
  std::vector<Cell> shown_;   // what the terminal shows
  std::vector<Cell> wanted_;  // scratch: what it should show
  uint32_t sgr_fg_ = DEFAULT_COLOR, sgr_bg_ = DEFAULT_COLOR;
  int cursor_row_ = -1, cursor_column_ = -1;  // where the terminal's cursor is (-1: unknown)
  bool cursor_visible_ = false;
  int shown_cursor_row_ = -1, shown_cursor_column_ = -1;  // the console cursor as shown
};

}  // namespace vpc::term
