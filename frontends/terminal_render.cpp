/*
 * Turns the PC's screen into a grid of terminal cells and sends the terminal only what differs
 * from the grid it already shows. A layout is worked out first and decides between text, a picture
 * and a one-line message; the cells are then filled from it, with one character per text cell or
 * two blocks of pixels per picture cell. Rendering compares that grid with the remembered one and
 * writes escape sequences for the differences. The renderer also remembers the colours and cursor
 * position its earlier output left behind, so the output has to reach the terminal complete and in
 * order. After a resize or an invalidate the next frame clears the screen and starts from known
 * state.
 */
#include "frontends/terminal_render.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/text_cell.h"
#include "platform/utf8.h"

namespace vpc::term {

namespace {

// The six levels of each channel in the colour cube of a 256-colour terminal (indices 16 to
// 231), and its grey ramp (232 to 255: 8, 18, ..., 238).
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};
constexpr int CUBE_FIRST_INDEX = 16;
constexpr int GREY_FIRST_INDEX = 232;
constexpr int GREY_STEPS = 24;
constexpr int GREY_FIRST_LEVEL = 8;
constexpr int GREY_LEVEL_STEP = 10;

// What a cell holds after SGR 0 and an erase. compose() fills with it and render() assumes it
// right after clearing, so cells left blank cost no bytes.
const Cell BLANK{U' ', ANY_COLOR, DEFAULT_COLOR};

int channel(uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFFu);
}

// A tie stays with the lower level, because only a strictly smaller distance replaces the best:
// 115 is 20 from both 95 and 135 and gives 95.
int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(CUBE_LEVELS[i] - value) < std::abs(CUBE_LEVELS[best] - value)) {
      best = i;
    }
  }
  return best;
}

// Squared distance is enough because results are only compared with each other; the largest, 3 *
// 255 * 255, fits an int.
int distance2(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

int indexed256(uint32_t rgb) {
  const int r = channel(rgb, 16);
  const int g = channel(rgb, 8);
  const int b = channel(rgb, 0);
  const int cr = nearest_cube_level(r);
  const int cg = nearest_cube_level(g);
  const int cb = nearest_cube_level(b);
  const int cube_distance = distance2(r, g, b, CUBE_LEVELS[cr], CUBE_LEVELS[cg], CUBE_LEVELS[cb]);
  // Half a step is added so that the division rounds to the nearest grey. The clamp is for the
  // bright end: white gives (255 - 8 + 5) / 10 = 25, held at 23.
  const int grey_step =
      std::clamp(((r + g + b) / 3 - GREY_FIRST_LEVEL + GREY_LEVEL_STEP / 2) / GREY_LEVEL_STEP, 0,
                 GREY_STEPS - 1);
  const int grey = GREY_FIRST_LEVEL + grey_step * GREY_LEVEL_STEP;
  // The cube wins a tie. For 0x808080 the cube offers 135 in each channel, distance 147, while the
  // ramp has exactly 128 at step 12, so the result is 244.
  if (distance2(r, g, b, grey, grey, grey) < cube_distance) {
    return GREY_FIRST_INDEX + grey_step;
  }
  // The levels are digits in base 6, red first: 0xAA5500 is nearest to 175, 95, 0, levels 3, 1, 0,
  // so 16 + 108 + 6 = 130.
  return CUBE_FIRST_INDEX + cr * 36 + cg * 6 + cb;
}

void append_number(int value, std::string& out) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  out.append(digits, static_cast<size_t>(length));
}

// A blank's foreground does not show: all blanks of one background are the same cell.
Cell make_cell(char32_t ch, uint32_t fg, uint32_t bg) {
  // The no-break space counts as a blank too. With one fixed foreground for blanks, a change of
  // colour that nobody could see does not make cells compare as different.
  if (ch == U' ' || ch == 0x00A0) {
    return Cell{U' ', ANY_COLOR, bg};
  }
  return Cell{ch, fg, bg};
}

// The last screen row in use: any character or background other than blank on black, or the
// console cursor.
int last_used_row(const ScreenView& view) {
  // cursor_row counts from 1. The cursor's row is the least the result can be, so the scan from
  // the bottom stops above it. text_rows must be at least 1, or the clamp's bounds cross;
  // layout_for() rules that out before calling.
  int last = std::clamp(view.cursor_row - 1, 0, view.text_rows - 1);
  for (int row = view.text_rows - 1; row > last; --row) {
    for (int col = 0; col < view.text_columns; ++col) {
      const TextCell cell = unpack_cell(view.cells[row * view.text_columns + col]);
      const uint8_t ch = cell.character;
      if ((ch != 0 && ch != ' ' && ch != 0xFF) || cell.background != 0) {
        return row;
      }
    }
  }
  return last;
}

}  // namespace

// COLORTERM is checked first and must match exactly; TERM needs only to contain "256color", as
// "xterm-256color" does. Either pointer may be null.
ColorDepth color_depth_for(const char* term, const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColorDepth::truecolor;
  }
  if (term != nullptr && std::strstr(term, "256color") != nullptr) {
    return ColorDepth::indexed256;
  }
  return ColorDepth::truecolor;
}

Layout layout_for(const ScreenView& view, int term_columns, int term_rows) {
  Layout layout;
  if (!view.graphics) {
    layout.need_columns = view.text_columns;
    // too_small_message() also takes a need of one row as the sign of a text mode.
    layout.need_rows = 1;
    if (term_columns < view.text_columns || term_rows < 1 || view.text_rows <= 0) {
      layout.kind = Layout::Kind::too_small;
      return layout;
    }
    layout.kind = Layout::Kind::text;
    layout.columns = view.text_columns;
    layout.rows = std::min(term_rows, view.text_rows);
    if (layout.rows < view.text_rows) {
      // Puts the last used row at the bottom: with 25 screen rows, 10 terminal rows and row 17
      // last in use, the first shown is 17 - 10 + 1 = 8. The clamp keeps the top row at 0 when
      // little is in use.
      layout.first_text_row =
          std::clamp(last_used_row(view) - layout.rows + 1, 0, view.text_rows - layout.rows);
    }
    return layout;
  }
  // A picture of c columns and r rows of cells is c wide and 2r high in square half-cells.
  int rows = std::min(term_rows, term_columns * MONITOR_ASPECT_HEIGHT / (2 * MONITOR_ASPECT_WIDTH));
  layout.need_rows = MIN_GRAPHICS_ROWS;
  // 12 rows need 12 * 8 / 3 = 32 columns, and 32 columns allow just 32 * 3 / 8 = 12 rows, so the
  // message agrees with the test below.
  layout.need_columns = MIN_GRAPHICS_ROWS * 2 * MONITOR_ASPECT_WIDTH / MONITOR_ASPECT_HEIGHT;
  if (rows < MIN_GRAPHICS_ROWS || view.width <= 0 || view.height <= 0) {
    layout.kind = Layout::Kind::too_small;
    return layout;
  }
  layout.kind = Layout::Kind::graphics;
  layout.rows = rows;
  // In an 80 x 24 terminal the width would allow 30 rows, the height allows 24, and the picture
  // becomes 64 x 24 with 8 free columns on each side.
  layout.columns = std::min(term_columns, rows * 2 * MONITOR_ASPECT_WIDTH / MONITOR_ASPECT_HEIGHT);
  layout.left = (term_columns - layout.columns) / 2;
  layout.top = (term_rows - layout.rows) / 2;
  return layout;
}

// The most frequent colour other than 0 wins, however few its pixels: seven pixels of 0 and one of
// 12 give 12, so thin lines on colour 0 survive the scaling. The box is not clipped, so callers
// must keep it inside the picture.
uint8_t block_color(const ScreenView& view, int x0, int y0, int x1, int y1) {
  std::array<int, 16> count{};
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * static_cast<size_t>(view.width);
    for (int x = x0; x < x1; ++x) {
      ++count[row[x] & 0xF];
    }
  }
  uint8_t best = 0;
  int best_count = 0;
  for (uint8_t index = 1; index < 16; ++index) {
    // With >= a tie goes to the higher index.
    if (count[index] > 0 && count[index] >= best_count) {
      best = index;
      best_count = count[index];
    }
  }
  return best;
}

std::string too_small_message(const Layout& layout, int term_columns, int term_rows) {
  char text[128];
  if (layout.need_rows <= 1) {
    std::snprintf(text, sizeof text, "Terminal too small: %d x %d, the text needs %d columns",
                  term_columns, term_rows, layout.need_columns);
  } else {
    std::snprintf(text, sizeof text, "Terminal too small: %d x %d, the picture needs %d x %d",
                  term_columns, term_rows, layout.need_columns, layout.need_rows);
  }
  return text;
}

void compose(const ScreenView& view, int term_columns, int term_rows, std::vector<Cell>& cells) {
  // Neither size may be negative, since the casts would make it huge; FrameRenderer::resize()
  // keeps both at 1 or more.
  cells.assign(static_cast<size_t>(term_columns) * static_cast<size_t>(term_rows), BLANK);
  const Layout layout = layout_for(view, term_columns, term_rows);
  auto at = [&](int row, int column) -> Cell& {
    return cells[static_cast<size_t>(row) * static_cast<size_t>(term_columns) +
                 static_cast<size_t>(column)];
  };
  switch (layout.kind) {
    case Layout::Kind::too_small: {
      if (term_rows < 1) {
        return;
      }
      const std::string message = too_small_message(layout, term_columns, term_rows);
      for (int column = 0; column < term_columns && column < static_cast<int>(message.size());
           ++column) {
        at(0, column) =
            make_cell(static_cast<unsigned char>(message[column]), DEFAULT_COLOR, DEFAULT_COLOR);
      }
      return;
    }
    case Layout::Kind::text:
      for (int row = 0; row < layout.rows; ++row) {
        const int screen_row = layout.first_text_row + row;
        for (int column = 0; column < layout.columns; ++column) {
          const TextCell cell = unpack_cell(view.cells[screen_row * view.text_columns + column]);
          const char32_t ch = cell.character == 0 ? U' ' : cp437_to_unicode(cell.character);
          at(layout.top + row, layout.left + column) =
              make_cell(ch, view.palette_rgb[cell.foreground], view.palette_rgb[cell.background]);
        }
      }
      return;
    case Layout::Kind::graphics: {
      const int half_rows = layout.rows * 2;
      for (int row = 0; row < layout.rows; ++row) {
        // Pixel rows of the upper and lower half: each half covers at least one.
        int y[3];
        for (int k = 0; k < 3; ++k) {
          // The last boundary of one row is the first of the next, so no pixel row is skipped.
          // With 200 pixel rows and 24 cell rows, row 0 gets 0, 4 and 8. If the picture has fewer
          // pixel rows than halves, boundaries coincide and the max() calls below still give each
          // half one pixel row.
          y[k] = (row * 2 + k) * view.height / half_rows;
        }
        for (int column = 0; column < layout.columns; ++column) {
          const int x0 = column * view.width / layout.columns;
          const int x1 = std::max(x0 + 1, (column + 1) * view.width / layout.columns);
          const uint8_t upper = block_color(view, x0, y[0], x1, std::max(y[0] + 1, y[1]));
          const uint8_t lower =
              block_color(view, x0, std::min(y[1], view.height - 1), x1, std::max(y[1] + 1, y[2]));
          const uint32_t upper_rgb = view.palette_rgb[upper];
          const uint32_t lower_rgb = view.palette_rgb[lower];
          // RGB values are compared, not indices, so two palette entries of the same colour also
          // give a plain blank, which needs only a background.
          at(layout.top + row, layout.left + column) =
              upper_rgb == lower_rgb ? make_cell(U' ', ANY_COLOR, lower_rgb)
                                     : make_cell(UPPER_HALF_BLOCK, upper_rgb, lower_rgb);
        }
      }
      return;
    }
  }
}

void FrameRenderer::resize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  // shown_ may now have the wrong size; this makes render() rebuild it before it is indexed.
  cleared_ = false;
}

// Writes only the parameters, such as 38;5;130 or 48;2;0;0;170; set_colors() adds the start and
// the final m, so both colours can share one sequence.
void FrameRenderer::append_color(bool foreground, uint32_t rgb, std::string& out) {
  if (rgb == DEFAULT_COLOR) {
    out += foreground ? "39" : "49";
    return;
  }
  out += foreground ? "38;" : "48;";
  if (depth_ == ColorDepth::indexed256) {
    out += "5;";
    append_number(indexed256(rgb), out);
    return;
  }
  out += "2;";
  append_number(channel(rgb, 16), out);
  out += ';';
  append_number(channel(rgb, 8), out);
  out += ';';
  append_number(channel(rgb, 0), out);
}

void FrameRenderer::set_colors(const Cell& cell, std::string& out) {
  // A blank leaves the foreground in force, so text of the same colour after it needs no new code.
  const bool fg_changes = cell.fg != ANY_COLOR && cell.fg != sgr_fg_;
  const bool bg_changes = cell.bg != sgr_bg_;
  if (!fg_changes && !bg_changes) {
    return;
  }
  out += "\x1b[";
  if (fg_changes) {
    append_color(true, cell.fg, out);
    sgr_fg_ = cell.fg;
  }
  if (bg_changes) {
    if (fg_changes) {
      out += ';';
    }
    append_color(false, cell.bg, out);
    sgr_bg_ = cell.bg;
  }
  out += 'm';
}

void FrameRenderer::move_to(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) {
    return;
  }
  // A move to the right in the same row is sent as a relative step, 5 to 9 as ESC[4C, with the
  // count left out for 1. All else, including an unknown position (-1), needs the absolute form,
  // which counts from 1.
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    out += "\x1b[";
    if (column - cursor_column_ > 1) {
      append_number(column - cursor_column_, out);
    }
    out += 'C';
  } else {
    out += "\x1b[";
    append_number(row + 1, out);
    out += ';';
    append_number(column + 1, out);
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void FrameRenderer::render(const ScreenView& view, std::string& out) {
  compose(view, columns_, rows_, wanted_);
  // The console cursor shows in text modes, where the user types.
  const Layout layout = layout_for(view, columns_, rows_);
  int want_cursor_row = -1;
  int want_cursor_column = -1;
  if (layout.kind == Layout::Kind::text) {
    const int row = view.cursor_row - 1 - layout.first_text_row;
    // A cursor beyond the grid is held in the last column; column 0 gives -1 and shows no cursor.
    const int column = std::min(view.cursor_column, layout.columns) - 1;
    if (row >= 0 && row < layout.rows && column >= 0) {
      want_cursor_row = layout.top + row;
      want_cursor_column = layout.left + column;
    }
  }
  const bool cursor_same = want_cursor_row == shown_cursor_row_ &&
                           want_cursor_column == shown_cursor_column_ &&
                           cursor_visible_ == (want_cursor_row >= 0);
  // cleared_ is tested first because shown_ means nothing without it. An unchanged screen returns
  // before even the synchronized-output marks are written.
  if (cleared_ && cursor_same && wanted_ == shown_) {
    return;
  }
  out += "\x1b[?2026h";
  if (!cleared_) {
    // Attributes are reset before the erase, as many terminals erase with the current background
    // colour.
    out += "\x1b[0m\x1b[2J";
    sgr_fg_ = DEFAULT_COLOR;
    sgr_bg_ = DEFAULT_COLOR;
    cursor_row_ = -1;
    cursor_column_ = -1;
    shown_.assign(wanted_.size(), BLANK);
    cleared_ = true;
  }
  if (cursor_visible_) {
    // A visible cursor would be seen jumping from cell to cell.
    out += "\x1b[?25l";
    cursor_visible_ = false;
  }
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      const size_t i =
          static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
      const Cell& cell = wanted_[i];
      if (cell == shown_[i]) {
        continue;
      }
      move_to(row, column, out);
      set_colors(cell, out);
      utf8::append(cell.ch, out);
      // Recorded as soon as the bytes are appended, so a caller that drops any of `out` has to
      // call invalidate().
      shown_[i] = cell;
      // With automatic margins off the cursor stays in the last column.
      cursor_column_ = column + 1 < columns_ ? column + 1 : -1;
    }
  }
  // Done last, because drawing leaves the cursor after the last cell written.
  if (want_cursor_row >= 0) {
    move_to(want_cursor_row, want_cursor_column, out);
    out += "\x1b[?25h";
    cursor_visible_ = true;
  }
  shown_cursor_row_ = want_cursor_row;
  shown_cursor_column_ = want_cursor_column;
  out += "\x1b[?2026l";
}

}  // namespace vpc::term
