// The display services of the virtual PC: video modes, colours, drawing and text output, kept in
// a picture of pixel values (graphics modes) or character cells (text modes).
#include "platform/video.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/font.h"
#include "platform/internal.h"
#include "platform/machine.h"
#include "platform/palette.h"

namespace vpc {

namespace {

constexpr int16_t RESET_TEXT_COLOR = 7;  // light grey, the colour of text after a mode change
constexpr uint8_t BLANK_CHAR = ' ';
// Cleared and scrolled-in text cells: a blank in light grey on the background colour.
constexpr uint8_t BLANK_FOREGROUND = 7;
constexpr uint32_t TEXT_BACKGROUND_MASK = 0x7;  // text modes: only three bits of the background

// Text modes as a VGA shows them: 9-dot wide, 16-row cells, 720 x 400 dots for the whole grid.
constexpr int TEXT_DOT_COLUMNS = 720;
constexpr int GLYPH_WIDTH_PX = 8;
// Line-drawing characters, whose ninth dot column repeats the eighth so that lines join.
constexpr uint8_t LINE_GRAPHICS_FIRST = 0xC0;
constexpr uint8_t LINE_GRAPHICS_LAST = 0xDF;

struct Adapter {
  AdapterKind kind = AdapterKind::vga;
  int16_t startup = 3;
  const VideoMode* mode = nullptr;
  std::vector<uint8_t> pixels;         // graphics modes: one pixel value each, row after row
  std::vector<uint16_t> cells;         // text modes: (attribute << 8) | character, row after row
  int16_t origin_x = 0, origin_y = 0;  // view origin, screen pixels
  int16_t position_x = 0, position_y = 0;  // current graphics position, offsets from the origin
  uint8_t draw_color = 0;
  uint8_t text_color = 0;
  int32_t background = 0;                 // as last set, 0x00BBGGRR
  int text_row = 1, text_column = 1;      // where write_text goes on
  int cursor_row = 1, cursor_column = 1;  // the console cursor
  uint64_t generation = 0;
};

void apply_mode(Adapter& a, const VideoMode& mode);

// The one adapter, in its start-up mode even before the machine is first reset.
Adapter& adapter() {
  static Adapter the_adapter;
  if (the_adapter.mode == nullptr) {
    the_adapter.startup = startup_mode(the_adapter.kind);
    apply_mode(the_adapter, *find_video_mode(the_adapter.startup));
  }
  return the_adapter;
}

uint8_t highest_color(const VideoMode& mode) {
  return static_cast<uint8_t>(mode.colors - 1);
}

// A colour index for the mode: a value above its highest index, or negative, is the highest.
uint8_t clamp_color(const VideoMode& mode, int32_t color) {
  const uint8_t highest = highest_color(mode);
  if (color < 0 || color > highest) {
    return highest;
  }
  return static_cast<uint8_t>(color);
}

// Quirk kept: in text modes the 0x00BBGGRR background value is taken as an attribute colour,
// only its low three bits counting, as the original's text services did (blue 0x002A0000 is
// black there).
uint8_t text_background(const Adapter& a) {
  return static_cast<uint8_t>(static_cast<uint32_t>(a.background) & TEXT_BACKGROUND_MASK);
}

uint16_t make_cell(uint8_t character, uint8_t foreground, uint8_t background) {
  const auto attribute =
      static_cast<uint16_t>((background << ATTRIBUTE_BACKGROUND_SHIFT) | (foreground & 0x0F));
  return static_cast<uint16_t>((attribute << CELL_ATTRIBUTE_SHIFT) | character);
}

uint16_t blank_cell(const Adapter& a) {
  return make_cell(BLANK_CHAR, BLANK_FOREGROUND, text_background(a));
}

void changed(Adapter& a) {
  ++a.generation;
}

void apply_mode(Adapter& a, const VideoMode& mode) {
  a.mode = &mode;
  a.background = 0;
  if (mode.graphics()) {
    a.pixels.assign(static_cast<size_t>(mode.width_px) * static_cast<size_t>(mode.height_px), 0);
    a.cells.clear();
  } else {
    a.pixels.clear();
    a.cells.assign(static_cast<size_t>(mode.text_columns) * static_cast<size_t>(mode.text_rows),
                   blank_cell(a));
  }
  a.origin_x = 0;
  a.origin_y = 0;
  a.position_x = 0;
  a.position_y = 0;
  a.draw_color = highest_color(mode);
  a.text_color = clamp_color(mode, RESET_TEXT_COLOR);
  a.text_row = 1;
  a.text_column = 1;
  a.cursor_row = 1;
  a.cursor_column = 1;
  changed(a);
}

// ---- Pixels ----

// Sets one pixel if it is on the screen; true if it was.
bool plot(Adapter& a, int64_t x, int64_t y) {
  const VideoMode& mode = *a.mode;
  if (x < 0 || y < 0 || x >= mode.width_px || y >= mode.height_px || a.pixels.empty()) {
    return false;
  }
  a.pixels[static_cast<size_t>(y) * static_cast<size_t>(mode.width_px) + static_cast<size_t>(x)] =
      a.draw_color;
  return true;
}

// Screen position of an offset from the view origin; 32 bits, so nothing wraps around.
int32_t screen_x(const Adapter& a, int16_t x) {
  return static_cast<int32_t>(a.origin_x) + static_cast<int32_t>(x);
}
int32_t screen_y(const Adapter& a, int16_t y) {
  return static_cast<int32_t>(a.origin_y) + static_cast<int32_t>(y);
}

// Quotient rounded up, for a positive divisor.
int64_t ceil_div(int64_t numerator, int64_t divisor) {
  const int64_t quotient = numerator / divisor;
  return quotient + ((numerator % divisor != 0 && numerator > 0) ? 1 : 0);
}

// A Bresenham line from (x0, y0) to (x1, y1), both ends included, of which only the pixels on
// the screen are set. Steps along the major axis that lie off the screen are skipped by
// computing the minor coordinate where the screen begins, so that a line to a far-off point
// costs no more than one across the screen and sets exactly the pixels the whole line would.
uint32_t draw_line(Adapter& a, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const VideoMode& mode = *a.mode;
  if (!mode.graphics()) {
    return 0;
  }
  const int64_t dx = x1 >= x0 ? int64_t{x1} - x0 : int64_t{x0} - x1;
  const int64_t dy = y1 >= y0 ? int64_t{y1} - y0 : int64_t{y0} - y1;
  const bool x_major = dx >= dy;
  // Major axis a, minor axis b.
  const int64_t major_start = x_major ? x0 : y0;
  const int64_t minor_start = x_major ? y0 : x0;
  const int64_t major_length = x_major ? dx : dy;
  const int64_t minor_length = x_major ? dy : dx;
  const int64_t major_step = (x_major ? x1 >= x0 : y1 >= y0) ? 1 : -1;
  const int64_t minor_step = (x_major ? y1 >= y0 : x1 >= x0) ? 1 : -1;
  const int64_t major_limit = x_major ? mode.width_px : mode.height_px;

  if (major_length == 0) {
    return plot(a, x0, y0) ? 1u : 0u;
  }
  // Steps i (0 to major_length) whose major coordinate major_start + major_step * i is on the
  // screen.
  int64_t first = 0;
  int64_t last = major_length;
  if (major_step > 0) {
    first = std::max<int64_t>(first, -major_start);
    last = std::min<int64_t>(last, major_limit - 1 - major_start);
  } else {
    first = std::max<int64_t>(first, major_start - (major_limit - 1));
    last = std::min<int64_t>(last, major_start);
  }
  if (first > last) {
    return 0;
  }
  // At step i the minor offset is ceil((2 * minor_length * i - major_length) /
  // (2 * major_length)) and the decision value 2 * minor_length * (i + 1) - major_length -
  // 2 * major_length * offset: the state the stepping loop would have reached by then.
  int64_t offset = ceil_div(2 * minor_length * first - major_length, 2 * major_length);
  int64_t decision = 2 * minor_length * (first + 1) - major_length - 2 * major_length * offset;
  uint32_t plotted = 0;
  for (int64_t i = first; i <= last; ++i) {
    const int64_t major = major_start + major_step * i;
    const int64_t minor = minor_start + minor_step * offset;
    if (x_major ? plot(a, major, minor) : plot(a, minor, major)) {
      ++plotted;
    }
    if (decision > 0) {
      ++offset;
      decision -= 2 * major_length;
    }
    decision += 2 * minor_length;
  }
  return plotted;
}

uint32_t horizontal_span(Adapter& a, int64_t y, int64_t x_first, int64_t x_last) {
  const VideoMode& mode = *a.mode;
  if (y < 0 || y >= mode.height_px) {
    return 0;
  }
  uint32_t plotted = 0;
  for (int64_t x = std::max<int64_t>(x_first, 0); x <= std::min<int64_t>(x_last, mode.width_px - 1);
       ++x) {
    plotted += plot(a, x, y) ? 1u : 0u;
  }
  return plotted;
}

uint32_t vertical_span(Adapter& a, int64_t x, int64_t y_first, int64_t y_last) {
  const VideoMode& mode = *a.mode;
  if (x < 0 || x >= mode.width_px) {
    return 0;
  }
  uint32_t plotted = 0;
  for (int64_t y = std::max<int64_t>(y_first, 0);
       y <= std::min<int64_t>(y_last, mode.height_px - 1); ++y) {
    plotted += plot(a, x, y) ? 1u : 0u;
  }
  return plotted;
}

// ---- Text ----

// Draws one character at a text cell (row and column from 1, on the grid) in a colour.
void put_char(Adapter& a, int row, int column, uint8_t character, uint8_t color) {
  const VideoMode& mode = *a.mode;
  if (row < 1 || row > mode.text_rows || column < 1 || column > mode.text_columns) {
    return;
  }
  if (!mode.graphics()) {
    const size_t at = static_cast<size_t>(row - 1) * static_cast<size_t>(mode.text_columns) +
                      static_cast<size_t>(column - 1);
    a.cells[at] = make_cell(character, color, text_background(a));
    return;
  }
  // The whole cell: the glyph's dots in the colour, the rest pixel value 0.
  const uint8_t* glyph = pc_font(mode.cell_height_px).glyph(character);
  const int left = (column - 1) * mode.cell_width_px;
  const int top = (row - 1) * mode.cell_height_px;
  for (int r = 0; r < mode.cell_height_px && r < FONT_MAX_HEIGHT_PX; ++r) {
    const int y = top + r;
    if (y >= mode.height_px) {
      break;  // a grid taller than the screen (348 rows) loses the foot of its last row
    }
    uint8_t* line = a.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(mode.width_px);
    for (int d = 0; d < mode.cell_width_px && d < GLYPH_WIDTH_PX; ++d) {
      const int x = left + d;
      if (x >= mode.width_px) {
        break;
      }
      line[x] = (glyph[r] & (0x80u >> d)) != 0 ? color : uint8_t{0};
    }
  }
}

// The text area moves up one row; the new bottom row is blank.
void scroll_up(Adapter& a) {
  const VideoMode& mode = *a.mode;
  if (!mode.graphics()) {
    const auto columns = static_cast<size_t>(mode.text_columns);
    std::move(a.cells.begin() + static_cast<std::ptrdiff_t>(columns), a.cells.end(),
              a.cells.begin());
    std::fill(a.cells.end() - static_cast<std::ptrdiff_t>(columns), a.cells.end(), blank_cell(a));
    return;
  }
  const auto width = static_cast<size_t>(mode.width_px);
  const auto area_rows =
      static_cast<size_t>(std::min(mode.text_rows * mode.cell_height_px, mode.height_px));
  const auto cell_rows = std::min(static_cast<size_t>(mode.cell_height_px), area_rows);
  std::memmove(a.pixels.data(), a.pixels.data() + cell_rows * width,
               (area_rows - cell_rows) * width);
  std::memset(a.pixels.data() + (area_rows - cell_rows) * width, 0, cell_rows * width);
}

// Down one row, or the text area scrolls up when already on the last row.
void next_row(Adapter& a, int& row) {
  if (row < a.mode->text_rows) {
    ++row;
  } else {
    scroll_up(a);
  }
}

// After a character: the next column, or column 1 of the next row after the last column.
// Quirk kept: the wrap happens as soon as the last column is written, as the console did, so a
// row written to its end and then a line feed leaves an empty row.
void advance(Adapter& a, int& row, int& column) {
  if (column < a.mode->text_columns) {
    ++column;
  } else {
    column = 1;
    next_row(a, row);
  }
}

// One character of text at (row, column), which then stand where the next one goes.
void text_char(Adapter& a, int& row, int& column, uint8_t character) {
  if (character == '\n') {
    column = 1;
    next_row(a, row);
  } else if (character == '\r') {
    column = 1;
  } else {
    // Quirk kept: every other code, control characters included (bell, backspace, tab), is
    // drawn as its glyph of the PC character set, as the console's text writer did.
    put_char(a, row, column, character, a.text_color);
    advance(a, row, column);
  }
}

// ---- Rendering ----

std::array<uint32_t, 16> shown_palette(const Adapter& a) {
  const VideoMode& mode = *a.mode;
  std::array<uint32_t, 16> colors = palette_colors(mode.palette);
  if (mode.graphics()) {
    const uint32_t rgb = background_rgb(a.background);
    colors[0] = mode.monochrome() ? grey_of(rgb) : rgb;
  }
  return colors;
}

void render_text(const Adapter& a, const std::array<uint32_t, 16>& colors,
                 std::vector<uint32_t>& out, int& width, int& height) {
  const VideoMode& mode = *a.mode;
  const PcFont& font = pc_font(mode.cell_height_px);
  const int scale = std::max(1, TEXT_DOT_COLUMNS / (mode.text_columns * mode.cell_width_px));
  const int cell_w = mode.cell_width_px * scale;
  width = mode.text_columns * cell_w;
  height = mode.text_rows * mode.cell_height_px;
  out.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  for (int row = 0; row < mode.text_rows; ++row) {
    for (int column = 0; column < mode.text_columns; ++column) {
      const uint16_t cell =
          a.cells[static_cast<size_t>(row) * static_cast<size_t>(mode.text_columns) +
                  static_cast<size_t>(column)];
      const auto character = static_cast<uint8_t>(cell & 0xFF);
      const auto attribute = static_cast<uint8_t>(cell >> CELL_ATTRIBUTE_SHIFT);
      const uint32_t fg = colors[attribute & 0x0F];
      const uint32_t bg = colors[(attribute >> ATTRIBUTE_BACKGROUND_SHIFT) & TEXT_BACKGROUND_MASK];
      const bool line_graphics =
          character >= LINE_GRAPHICS_FIRST && character <= LINE_GRAPHICS_LAST;
      const uint8_t* glyph = font.glyph(character);
      for (int r = 0; r < mode.cell_height_px && r < FONT_MAX_HEIGHT_PX; ++r) {
        const uint8_t bits = glyph[r];
        uint32_t* line =
            out.data() +
            static_cast<size_t>(row * mode.cell_height_px + r) * static_cast<size_t>(width) +
            static_cast<size_t>(column * cell_w);
        for (int d = 0; d < mode.cell_width_px; ++d) {
          bool on = false;
          if (d < GLYPH_WIDTH_PX) {
            on = (bits & (0x80u >> d)) != 0;
          } else if (line_graphics) {
            on = (bits & 0x01u) != 0;
          }
          for (int s = 0; s < scale; ++s) {
            line[d * scale + s] = on ? fg : bg;
          }
        }
      }
    }
  }
}

}  // namespace

const VideoMode& current_video_mode() {
  return *adapter().mode;
}

}  // namespace vpc

// The display services are the program's, outside the machine's namespace.
using namespace vpc;  // NOLINT: the adapter and its helpers

// ---- Display services ----

int16_t set_video_mode(int16_t mode) {
  Adapter& a = adapter();
  const int16_t number = mode == STARTUP_MODE ? a.startup : mode;
  const VideoMode* wanted = find_video_mode(number);
  const bool accepted = wanted != nullptr && adapter_accepts(a.kind, *wanted);
  log_event("mode " + std::to_string(mode) + (accepted ? " accepted" : " refused"));
  int16_t result = 0;
  if (accepted) {
    apply_mode(a, *wanted);
    // Non-zero on success: the rows of the new mode's text grid.
    result = static_cast<int16_t>(wanted->text_rows);
  }
  internal::note_operation(Op::set_mode);
  return result;
}

VideoConfig get_video_config() {
  const VideoMode& mode = *adapter().mode;
  VideoConfig config{static_cast<int16_t>(mode.width_px), static_cast<int16_t>(mode.height_px)};
  internal::note_operation(Op::video_config);
  return config;
}

void set_draw_color(int16_t color) {
  Adapter& a = adapter();
  a.draw_color = clamp_color(*a.mode, color);
  internal::note_operation(Op::set_color);
}

void set_background_color(int32_t color) {
  Adapter& a = adapter();
  a.background = color;
  if (a.mode->graphics()) {
    changed(a);  // pixel value 0 shows the new colour at once
  }
  internal::note_operation(Op::set_color);
}

void set_text_color(int16_t color) {
  Adapter& a = adapter();
  a.text_color = clamp_color(*a.mode, color);
  internal::note_operation(Op::set_color);
}

void set_text_position(int16_t row, int16_t column) {
  Adapter& a = adapter();
  a.text_row = std::clamp<int>(row, 1, a.mode->text_rows);
  a.text_column = std::clamp<int>(column, 1, a.mode->text_columns);
  a.cursor_row = a.text_row;
  a.cursor_column = a.text_column;
  changed(a);
  internal::note_operation(Op::set_text_position);
}

void write_text(const char* text) {
  Adapter& a = adapter();
  uint32_t written = 0;
  if (text != nullptr) {
    for (const char* p = text; *p != '\0'; ++p) {
      text_char(a, a.text_row, a.text_column, static_cast<uint8_t>(*p));
      ++written;
    }
    a.cursor_row = a.text_row;
    a.cursor_column = a.text_column;
    changed(a);
  }
  internal::note_operation(Op::write_char, written);
}

void clear_screen() {
  Adapter& a = adapter();
  if (a.mode->graphics()) {
    std::fill(a.pixels.begin(), a.pixels.end(), uint8_t{0});
  } else {
    std::fill(a.cells.begin(), a.cells.end(), blank_cell(a));
  }
  a.text_row = 1;
  a.text_column = 1;
  a.cursor_row = 1;
  a.cursor_column = 1;
  changed(a);
  internal::note_operation(Op::clear_screen);
}

void set_view_origin(int16_t x, int16_t y) {
  Adapter& a = adapter();
  a.origin_x = x;
  a.origin_y = y;
  internal::note_operation(Op::set_view_origin);
}

void move_to(int16_t x, int16_t y) {
  Adapter& a = adapter();
  a.position_x = x;
  a.position_y = y;
  internal::note_operation(Op::move_to);
}

void line_to(int16_t x, int16_t y) {
  Adapter& a = adapter();
  const uint32_t plotted = draw_line(a, screen_x(a, a.position_x), screen_y(a, a.position_y),
                                     screen_x(a, x), screen_y(a, y));
  a.position_x = x;
  a.position_y = y;
  if (plotted > 0) {
    changed(a);
  }
  internal::note_operation(Op::line, plotted);
}

void draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  Adapter& a = adapter();
  uint32_t plotted = 0;
  if (a.mode->graphics()) {
    const int64_t left = std::min(screen_x(a, x1), screen_x(a, x2));
    const int64_t right = std::max(screen_x(a, x1), screen_x(a, x2));
    const int64_t top = std::min(screen_y(a, y1), screen_y(a, y2));
    const int64_t bottom = std::max(screen_y(a, y1), screen_y(a, y2));
    plotted += horizontal_span(a, top, left, right);
    if (bottom != top) {
      plotted += horizontal_span(a, bottom, left, right);
    }
    plotted += vertical_span(a, left, top + 1, bottom - 1);
    if (right != left) {
      plotted += vertical_span(a, right, top + 1, bottom - 1);
    }
  }
  if (plotted > 0) {
    changed(a);
  }
  internal::note_operation(Op::rectangle, plotted);
}

void set_pixel(int16_t x, int16_t y) {
  Adapter& a = adapter();
  if (a.mode->graphics() && plot(a, screen_x(a, x), screen_y(a, y))) {
    changed(a);
  }
  internal::note_operation(Op::set_pixel);
}

namespace vpc {

// ---- The machine's view of the adapter ----

namespace internal {

void video_reset(AdapterKind kind) {
  Adapter& a = adapter();
  a.kind = kind;
  a.startup = startup_mode(kind);
  apply_mode(a, *find_video_mode(a.startup));
}

// Quirk kept: the echo goes to the console cursor and leaves the text position alone, so the
// next write_text goes on where the last one ended, even over the echoed answer.
void video_echo_char(uint8_t ch) {
  Adapter& a = adapter();
  constexpr uint8_t BACKSPACE = 8;
  constexpr uint8_t CARRIAGE_RETURN = 13;
  constexpr uint8_t LINE_FEED = 10;
  switch (ch) {
    case BACKSPACE:
      // Back over the last character typed, onto the row above if the line had wrapped.
      if (a.cursor_column > 1) {
        --a.cursor_column;
      } else if (a.cursor_row > 1) {
        --a.cursor_row;
        a.cursor_column = a.mode->text_columns;
      } else {
        return;
      }
      put_char(a, a.cursor_row, a.cursor_column, BLANK_CHAR, a.text_color);
      break;
    case CARRIAGE_RETURN:
      a.cursor_column = 1;
      break;
    case LINE_FEED:
      next_row(a, a.cursor_row);
      break;
    default:
      put_char(a, a.cursor_row, a.cursor_column, ch, a.text_color);
      advance(a, a.cursor_row, a.cursor_column);
      break;
  }
  changed(a);
}

}  // namespace internal

ScreenView screen_view() {
  const Adapter& a = adapter();
  const VideoMode& mode = *a.mode;
  ScreenView view{};
  view.mode = mode.number;
  view.graphics = mode.graphics();
  view.width = mode.width_px;
  view.height = mode.height_px;
  view.pixels = mode.graphics() ? a.pixels.data() : nullptr;
  view.text_columns = mode.text_columns;
  view.text_rows = mode.text_rows;
  view.cells = mode.graphics() ? nullptr : a.cells.data();
  const std::array<uint32_t, 16> colors = shown_palette(a);
  std::copy(colors.begin(), colors.end(), view.palette_rgb);
  view.cursor_row = a.cursor_row;
  view.cursor_column = a.cursor_column;
  view.generation = a.generation;
  return view;
}

void render_rgb(std::vector<uint32_t>& pixels, int& width, int& height) {
  const Adapter& a = adapter();
  const VideoMode& mode = *a.mode;
  const std::array<uint32_t, 16> colors = shown_palette(a);
  if (!mode.graphics()) {
    render_text(a, colors, pixels, width, height);
    return;
  }
  width = mode.width_px;
  height = mode.height_px;
  pixels.resize(a.pixels.size());
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    pixels[i] = colors[a.pixels[i] & 0x0F];
  }
}

}  // namespace vpc
