// The bytes that bring a terminal from the picture it shows to the next: the cells that differ,
// with the cursor moves and colour codes they need, inside synchronized output.
#include <algorithm>
#include <cstdio>

#include "frontends/terminal/terminal_ascii.h"
#include "frontends/terminal/terminal_render.h"
#include "frontends/terminal/terminal_render_internal.h"
#include "platform/utf8.h"

namespace vpc::term {

namespace {

constexpr int NAMED_FOREGROUND_SGR = 30;
constexpr int NAMED_BRIGHT_FOREGROUND_SGR = 90;
constexpr int SGR_BACKGROUND_OFFSET = 10;

void append_number(int value, std::string& out) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  out.append(digits, static_cast<size_t>(length));
}

}  // namespace

void FrameRenderer::resize(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  cleared_ = false;
}

void FrameRenderer::append_color(bool foreground, uint32_t rgb, std::string& out) {
  if (rgb == DEFAULT_COLOR) {
    out += foreground ? "39" : "49";
    return;
  }
  switch (depth_) {
    case ColorDepth::indexed256:
      out += foreground ? "38;5;" : "48;5;";
      append_number(indexed256(rgb), out);
      return;
    case ColorDepth::indexed16: {
      const int named = nearest_named(rgb);
      const int base = named < 8 ? NAMED_FOREGROUND_SGR : NAMED_BRIGHT_FOREGROUND_SGR - 8;
      append_number(base + named + (foreground ? 0 : SGR_BACKGROUND_OFFSET), out);
      return;
    }
    case ColorDepth::truecolor:
      break;
  }
  out += foreground ? "38;2;" : "48;2;";
  append_number(channel(rgb, 16), out);
  out += ';';
  append_number(channel(rgb, 8), out);
  out += ';';
  append_number(channel(rgb, 0), out);
}

void FrameRenderer::set_colors(const Cell& cell, std::string& out) {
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

void FrameRenderer::render(const ScreenView& view, std::string& out, const ScreenDamage* damage) {
  // The console cursor shows in text modes, where the user types.
  const Layout layout = layout_for(view, columns_, rows_);
  if (layout.kind != Layout::Kind::graphics) {
    // Changes reported meanwhile are not followed: the next picture starts afresh.
    picture_.forget();
  }
  fill_cells(view, layout, columns_, rows_, picture_, kind_, damage, wanted_);
  int want_cursor_row = -1;
  int want_cursor_column = -1;
  if (layout.kind == Layout::Kind::text) {
    const int row = view.cursor_row - 1 - layout.first_text_row;
    const int column = std::min(view.cursor_column, layout.columns) - 1;
    if (row >= 0 && row < layout.rows && column >= 0) {
      want_cursor_row = layout.top + row;
      want_cursor_column = layout.left + column;
    }
  }
  const bool cursor_same = want_cursor_row == shown_cursor_row_ &&
                           want_cursor_column == shown_cursor_column_ &&
                           cursor_visible_ == (want_cursor_row >= 0);
  if (cleared_ && cursor_same && wanted_ == shown_) {
    return;
  }
  out += "\x1b[?2026h";
  if (!cleared_) {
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
      const Cell sent = ascii_only_ ? ascii_cell(cell, kind_) : cell;
      set_colors(sent, out);
      utf8::append(sent.ch, out);
      shown_[i] = cell;
      // With automatic margins off the cursor stays in the last column.
      cursor_column_ = column + 1 < columns_ ? column + 1 : -1;
    }
  }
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
