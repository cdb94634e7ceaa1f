/*
 * Turns the emulated screen into a grid of terminal cells and then into the escape sequences that
 * bring a terminal to that state. layout_for first decides whether the terminal shows text, a
 * scaled picture or a too-small message, and fill_cells builds the wanted cells from that.
 * Pictures go through PictureCells, which keeps its own copy of the pixels, a colour histogram and
 * a ranking, so that later frames recompute just the cells that changed. FrameRenderer compares
 * the wanted cells with those it last wrote and sends the differences, tracking the terminal's
 * colours and cursor position to keep the output short.
 */
#include "frontends/terminal/terminal_render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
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

// This is also what an erased terminal holds: render() fills shown_ with it after clearing, so
// wanted cells equal to it cost no output.
const Cell BLANK{U' ', ANY_COLOR, DEFAULT_COLOR};
const Cell BORDER{U' ', ANY_COLOR, BORDER_COLOR};

// The 16 named colours of a terminal, in SGR order (30 to 37, then the bright 90 to 97), as the
// PC palette has them.
constexpr uint32_t NAMED_COLORS[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                       0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                       0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
constexpr int NAMED_FOREGROUND_SGR = 30;
constexpr int NAMED_BRIGHT_FOREGROUND_SGR = 90;
// Added to a foreground code to get the background one: 30 becomes 40, and 90 becomes 100.
constexpr int SGR_BACKGROUND_OFFSET = 10;

// TERM values of terminals that have only the 8 or 16 named colours.
constexpr std::string_view NAMED_COLOR_TERMS[] = {
    "linux", "ansi",        "cons25",        "vt100", "vt102",
    "vt220", "xterm-color", "xterm-16color", "rxvt",  "rxvt-unicode"};

// Block elements for a 2 x 2 pattern, bit 0 top left, 1 top right, 2 bottom left, 3 bottom right.
constexpr char32_t QUADRANT_GLYPHS[16] = {U' ',   0x2598, 0x259D, 0x2580, 0x2596, 0x258C,
                                          0x259E, 0x259B, 0x2597, 0x259A, 0x2590, 0x259C,
                                          0x2584, 0x2599, 0x259F, 0x2588};
// Bit 0 is the top half, bit 1 the bottom half.
constexpr char32_t HALF_GLYPHS[4] = {U' ', 0x2580, 0x2584, 0x2588};
// Sextants: U+1FB00 onwards number the 2 x 3 patterns 1 to 62 in order, leaving out the two
// halves, which the block elements already have.
constexpr char32_t SEXTANT_FIRST = 0x1FB00;
// Bits run row after row, two to a row, so 0x15 (bits 0, 2 and 4) is the left column and 0x2A
// (bits 1, 3 and 5) the right one.
constexpr unsigned SEXTANT_LEFT_HALF = 0x15;   // shown as U+258C
constexpr unsigned SEXTANT_RIGHT_HALF = 0x2A;  // shown as U+2590
constexpr unsigned SEXTANT_FULL = 0x3F;
// Braille: the dot bit of each sub-cell, row after row (dots 1 4 / 2 5 / 3 6 / 7 8).
constexpr unsigned BRAILLE_DOTS[8] = {0x01, 0x08, 0x02, 0x10, 0x04, 0x20, 0x40, 0x80};
constexpr char32_t BRAILLE_BLANK = 0x2800;
// The braille grid of 2 x 4 is the largest; compute_cell sizes its array of sub-cell colours by
// this, so a finer grid needs it raised.
constexpr int MAX_SUB_CELLS = 8;

int channel(uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFFu);
}

// Returns an index into CUBE_LEVELS, not a level. The strict comparison leaves a tie with the
// lower level: 115 is 20 away from both 95 and 135 and gives index 1, which is 95.
int nearest_cube_level(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(CUBE_LEVELS[i] - value) < std::abs(CUBE_LEVELS[best] - value)) {
      best = i;
    }
  }
  return best;
}

int distance2(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

// Takes the nearest cube colour and the nearest grey and keeps the closer, the cube on a tie. For
// 0x808080 the cube offers 135 in each channel, at squared distance 147; the grey step is (128 - 8
// + 5) / 10 = 12, level 128 at distance 0, so the result is 232 + 12 = 244. Black is exact in the
// cube and gives 16.
int indexed256(uint32_t rgb) {
  const int r = channel(rgb, 16);
  const int g = channel(rgb, 8);
  const int b = channel(rgb, 0);
  const int cr = nearest_cube_level(r);
  const int cg = nearest_cube_level(g);
  const int cb = nearest_cube_level(b);
  const int cube_distance = distance2(r, g, b, CUBE_LEVELS[cr], CUBE_LEVELS[cg], CUBE_LEVELS[cb]);
  // Adding half a step before dividing rounds to the nearest grey, and the clamp holds averages
  // darker than 8 or lighter than 238 to the ends of the ramp.
  const int grey_step =
      std::clamp(((r + g + b) / 3 - GREY_FIRST_LEVEL + GREY_LEVEL_STEP / 2) / GREY_LEVEL_STEP, 0,
                 GREY_STEPS - 1);
  const int grey = GREY_FIRST_LEVEL + grey_step * GREY_LEVEL_STEP;
  if (distance2(r, g, b, grey, grey, grey) < cube_distance) {
    return GREY_FIRST_INDEX + grey_step;
  }
  return CUBE_FIRST_INDEX + cr * 36 + cg * 6 + cb;
}

// Returns an index into NAMED_COLORS, 0 to 15; of two equally near colours the lower index wins.
int nearest_named(uint32_t rgb) {
  int best = 0;
  int best_distance = 0;
  for (int i = 0; i < 16; ++i) {
    const uint32_t named = NAMED_COLORS[i];
    const int d = distance2(channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), channel(named, 16),
                            channel(named, 8), channel(named, 0));
    if (i == 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

void append_number(int value, std::string& out) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  out.append(digits, static_cast<size_t>(length));
}

// A blank's foreground does not show: all blanks of one background are the same cell.
Cell make_cell(char32_t ch, uint32_t fg, uint32_t bg) {
  // The no-break space looks the same as a space, so both become one cell. Without this, cells
  // that look alike would compare unequal and be sent again.
  if (ch == U' ' || ch == 0x00A0) {
    return Cell{U' ', ANY_COLOR, bg};
  }
  return Cell{ch, fg, bg};
}

// The last screen row in use: any character or background other than blank on black, or the
// console cursor.
int last_used_row(const ScreenView& view) {
  // cursor_row counts from 1. The clamp needs at least one text row, which layout_for has checked
  // before it calls this. The scan then runs from the bottom up and stops above the cursor's row,
  // which counts as used in any case.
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

// Matches the exact spelling; any other name gives nullopt, which color_depth_for takes as no
// choice made.
std::optional<ColorDepth> color_depth_from_name(std::string_view name) {
  if (name == "truecolor") {
    return ColorDepth::truecolor;
  }
  if (name == "256") {
    return ColorDepth::indexed256;
  }
  if (name == "16") {
    return ColorDepth::indexed16;
  }
  return std::nullopt;
}

// The first source that gives an answer wins: the override, then colorterm, then term. An override
// that is null or has an unknown name is passed over rather than treated as an error, and when
// nothing matches, a null term included, the result is 256 colours.
ColorDepth color_depth_for(const char* term, const char* colorterm, const char* override_name) {
  if (override_name != nullptr) {
    if (const auto named = color_depth_from_name(override_name)) {
      return *named;
    }
  }
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColorDepth::truecolor;
  }
  const std::string_view name = term != nullptr ? term : "";
  if (name.find("direct") != std::string_view::npos) {
    return ColorDepth::truecolor;
  }
  // Whole names are compared, not prefixes: "rxvt-unicode" gets 16 colours, while
  // "rxvt-unicode-256color" falls through to 256.
  for (std::string_view named : NAMED_COLOR_TERMS) {
    if (name == named) {
      return ColorDepth::indexed16;
    }
  }
  return ColorDepth::indexed256;
}

// Looks names up through cell_kind_name, so the spelling is kept in one place. A new kind has to
// be added to this list as well, or its name will not be recognised.
std::optional<CellKind> cell_kind_from_name(std::string_view name) {
  for (CellKind kind : {CellKind::half, CellKind::quadrant, CellKind::sextant, CellKind::braille}) {
    if (name == cell_kind_name(kind)) {
      return kind;
    }
  }
  return std::nullopt;
}

const char* cell_kind_name(CellKind kind) {
  switch (kind) {
    case CellKind::half:
      return "half";
    case CellKind::quadrant:
      return "quadrant";
    case CellKind::sextant:
      return "sextant";
    case CellKind::braille:
      return "braille";
  }
  return "quadrant";
}

// Columns first, then rows. compute_cell numbers the sub-cells row after row over this grid, and
// the glyph tables rely on the same numbering.
CellGrid cell_grid(CellKind kind) {
  switch (kind) {
    case CellKind::half:
      return {1, 2};
    case CellKind::quadrant:
      return {2, 2};
    case CellKind::sextant:
      return {2, 3};
    case CellKind::braille:
      return {2, 4};
  }
  return {2, 2};
}

// Bit j * columns + i of the pattern stands for the sub-cell in row j and column i, and a set bit
// is drawn in the foreground colour. Bits beyond the grid are ignored.
char32_t cell_glyph(CellKind kind, unsigned pattern) {
  switch (kind) {
    case CellKind::half:
      return HALF_GLYPHS[pattern & 0x3];
    case CellKind::quadrant:
      return QUADRANT_GLYPHS[pattern & 0xF];
    case CellKind::sextant: {
      pattern &= SEXTANT_FULL;
      if (pattern == 0) {
        return U' ';
      }
      if (pattern == SEXTANT_LEFT_HALF) {
        return 0x258C;
      }
      if (pattern == SEXTANT_RIGHT_HALF) {
        return 0x2590;
      }
      if (pattern == SEXTANT_FULL) {
        return 0x2588;
      }
      // Pattern 1 is the first sextant, and each half already passed moves the later patterns down
      // by one. Pattern 0x14 gives index 19, 0x16 gives 21 - 1 = 20, and 0x3E, the last, gives 61
      // - 2 = 59, which is U+1FB3B.
      unsigned index = pattern - 1;
      index -= pattern > SEXTANT_LEFT_HALF ? 1 : 0;
      index -= pattern > SEXTANT_RIGHT_HALF ? 1 : 0;
      return SEXTANT_FIRST + index;
    }
    case CellKind::braille: {
      unsigned dots = 0;
      for (int i = 0; i < MAX_SUB_CELLS; ++i) {
        dots |= (pattern >> i & 1u) != 0 ? BRAILLE_DOTS[i] : 0u;
      }
      // An empty pattern becomes a plain space rather than the blank braille character, so that
      // make_cell can treat it as a blank.
      return dots == 0 ? U' ' : BRAILLE_BLANK + dots;
    }
  }
  return U' ';
}

// Text is shown one character to a cell, so it needs its full width but may lose rows; a picture
// is scaled to the largest size that fits the monitor's shape. Either is centred in the terminal.
// The needed size is filled in before any early return, because too_small_message quotes it.
Layout layout_for(const ScreenView& view, int term_columns, int term_rows) {
  Layout layout;
  if (!view.graphics) {
    layout.need_columns = view.text_columns;
    layout.need_rows = 1;
    if (term_columns < view.text_columns || term_rows < 1 || view.text_rows <= 0) {
      layout.kind = Layout::Kind::too_small;
      return layout;
    }
    layout.kind = Layout::Kind::text;
    layout.columns = view.text_columns;
    layout.rows = std::min(term_rows, view.text_rows);
    if (layout.rows < view.text_rows) {
      // Scrolls so that the last used row is the lowest one shown. With 25 text rows, 20 terminal
      // rows and row 24 in use, the first row shown is 24 - 20 + 1 = 5; if nothing below row 10 is
      // in use the result would be negative and is clamped to 0.
      layout.first_text_row =
          std::clamp(last_used_row(view) - layout.rows + 1, 0, view.text_rows - layout.rows);
    }
    layout.left = (term_columns - layout.columns) / 2;
    layout.top = (term_rows - layout.rows) / 2;
    return layout;
  }
  // A picture of c columns and r rows of cells is c wide and 2r high in square units.
  int rows = std::min(term_rows, term_columns * MONITOR_ASPECT_HEIGHT / (2 * MONITOR_ASPECT_WIDTH));
  layout.need_rows = MIN_GRAPHICS_ROWS;
  layout.need_columns = MIN_GRAPHICS_ROWS * 2 * MONITOR_ASPECT_WIDTH / MONITOR_ASPECT_HEIGHT;
  // The size test also keeps the divisions by width and height in the picture code away from zero.
  if (rows < MIN_GRAPHICS_ROWS || view.width <= 0 || view.height <= 0) {
    layout.kind = Layout::Kind::too_small;
    return layout;
  }
  layout.kind = Layout::Kind::graphics;
  layout.rows = rows;
  // Worked out again from the rounded row count, so that the picture keeps its shape when the
  // terminal is wider than needed; the minimum keeps it inside the terminal.
  layout.columns = std::min(term_columns, rows * 2 * MONITOR_ASPECT_WIDTH / MONITOR_ASPECT_HEIGHT);
  layout.left = (term_columns - layout.columns) / 2;
  layout.top = (term_rows - layout.rows) / 2;
  return layout;
}

// The most common colour becomes the background and the others are ordered by rarity, so that
// small details win over large areas when blocks are reduced. With 900 pixels of colour 0, 60 of
// 7, 40 of 4 and 5 of 12, the background is 0 and the order is 12, 4, 7. Colours 7 and 4 enter
// line_mask, having at least half of 60 pixels; 12 does not.
ColorRanking rank_colors(const std::array<uint32_t, 16>& pixels_per_color) {
  ColorRanking ranking;
  for (uint8_t c = 1; c < 16; ++c) {
    if (pixels_per_color[c] > pixels_per_color[ranking.background]) {
      ranking.background = c;
    }
  }
  uint32_t most = 0;
  for (uint8_t c = 0; c < 16; ++c) {
    if (c != ranking.background && pixels_per_color[c] > 0) {
      ranking.order[static_cast<size_t>(ranking.count++)] = c;
      most = std::max(most, pixels_per_color[c]);
    }
  }
  // Rarest first; of two equally rare colours the higher index, so the order never depends on
  // the sort.
  std::sort(ranking.order.begin(), ranking.order.begin() + ranking.count,
            [&](uint8_t a, uint8_t b) {
              return pixels_per_color[a] != pixels_per_color[b]
                         ? pixels_per_color[a] < pixels_per_color[b]
                         : a > b;
            });
  for (int k = 0; k < ranking.count; ++k) {
    const uint8_t c = ranking.order[static_cast<size_t>(k)];
    // Doubling in 64 bits, as twice a 32-bit count may not fit in 32.
    if (uint64_t{pixels_per_color[c]} * 2 >= most) {
      ranking.line_mask = static_cast<uint16_t>(ranking.line_mask | (1u << c));
    }
  }
  return ranking;
}

namespace {

// Counts of each pixel value (low four bits) in a run of pixels, added to `counts`. Four tables
// take the pixels in turn and are summed at the end: a picture is mostly one value, and one
// counter bumped pixel after pixel would make every step wait for the one before. Blocks count
// in 16 bits (a block is far smaller than 4 x 65535 pixels), the whole picture in 32.
template <typename Tally>
class ValueCounter {
 public:
  // May be called for one run after another; the counts build up until sum_into. The up to three
  // pixels left over go to the first table.
  void add(const uint8_t* pixels, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      ++tables_[0][pixels[i] & 0xF];
      ++tables_[1][pixels[i + 1] & 0xF];
      ++tables_[2][pixels[i + 2] & 0xF];
      ++tables_[3][pixels[i + 3] & 0xF];
    }
    for (; i < n; ++i) {
      ++tables_[0][pixels[i] & 0xF];
    }
  }
  // Adds to what `counts` already holds, so the caller must start from zeros.
  template <typename Count>
  void sum_into(std::array<Count, 16>& counts) const {
    for (size_t v = 0; v < 16; ++v) {
      counts[v] += static_cast<Count>(uint32_t{tables_[0][v]} + tables_[1][v] + tables_[2][v] +
                                      tables_[3][v]);
    }
  }

 private:
  std::array<std::array<Tally, 16>, 4> tables_{};
};

// Up to this many pixels a block is counted straight: the four tables cost more than they save.
constexpr int SMALL_BLOCK_PIXELS = 16;

}  // namespace

// Reduces the pixels from (x0, y0) up to but not including (x1, y1) to one colour: the first in
// the ranking that is present in sufficient number. A colour outside line_mask wins with a single
// pixel; one inside it needs line_pixels. If none qualifies, the block is background. The
// rectangle must lie within the image, as nothing here checks it.
uint8_t block_color(const uint8_t* pixels, int stride, int x0, int y0, int x1, int y1,
                    const ColorRanking& ranking) {
  std::array<int, 16> count{};
  if ((x1 - x0) * (y1 - y0) <= SMALL_BLOCK_PIXELS) {
    for (int y = y0; y < y1; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
      for (int x = x0; x < x1; ++x) {
        ++count[row[x] & 0xF];
      }
    }
  } else {
    ValueCounter<uint16_t> counter;
    for (int y = y0; y < y1; ++y) {
      counter.add(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride) + x0, x1 - x0);
    }
    counter.sum_into(count);
  }
  // Half of the block's shorter side, rounded up: a 4 x 6 block asks for 2 pixels, an 8 x 10 block
  // for 4, and a single pixel for 1. A common colour that just touches a block's corner therefore
  // does not fill it.
  const int line_pixels = std::max(1, (std::min(x1 - x0, y1 - y0) + 1) / 2);
  for (int k = 0; k < ranking.count; ++k) {
    const uint8_t c = ranking.order[static_cast<size_t>(k)];
    const int n = count[c];
    if (n == 0) {
      continue;
    }
    if ((ranking.line_mask >> c & 1u) == 0 || n >= line_pixels) {
      return c;
    }
  }
  return ranking.background;
}

std::string too_small_message(const Layout& layout, int term_columns, int term_rows) {
  char text[128];
  // layout_for sets need_rows to 1 for text, where the width is what matters; pictures quote both
  // dimensions.
  if (layout.need_rows <= 1) {
    std::snprintf(text, sizeof text, "Terminal too small: %d x %d, the text needs %d columns",
                  term_columns, term_rows, layout.need_columns);
  } else {
    std::snprintf(text, sizeof text, "Terminal too small: %d x %d, the picture needs %d x %d",
                  term_columns, term_rows, layout.need_columns, layout.need_rows);
  }
  return text;
}

// ---- The picture's cells ----

void PictureCells::masked_row(const ScreenView& view, int y, uint8_t* out) const {
  // Rows lie width_ bytes apart with no padding. The result holds values 0 to 15, which the
  // histogram and palette indexing depend on.
  const uint8_t* row = view.pixels + static_cast<size_t>(y) * static_cast<size_t>(width_);
  for (int x = 0; x < width_; ++x) {
    out[x] = row[x] & 0xF;
  }
  if (view.graphics_text == nullptr || view.cell_height_px <= 0) {
    return;
  }
  const int text_row = y / view.cell_height_px;
  if (text_row >= view.text_rows) {
    return;
  }
  const uint16_t* line = view.graphics_text + text_row * view.text_columns;
  for (int column = 0; column < view.text_columns; ++column) {
    if ((line[column] & GRAPHICS_TEXT_WRITTEN) != 0) {
      // Both ends are limited to the picture's width, so text columns that reach past it give an
      // empty or shortened fill rather than a write beyond the row.
      const int x0 = std::min(column * view.cell_width_px, width_);
      const int x1 = std::min(x0 + view.cell_width_px, width_);
      // Written text cells count as colour 0, the same palette entry that place() puts behind
      // their characters.
      std::fill(out + x0, out + x1, uint8_t{0});
    }
  }
}

// Computes everything from nothing: the scaling tables, the masked pixel copy, the histogram, the
// ranking and each cell. The order matters, since compute_cell reads the tables, source_ and
// ranking_ and not the view. The layout must be a graphics one, so that its size and the picture's
// are above zero.
void PictureCells::rebuild(const ScreenView& view, const Layout& layout, CellKind kind) {
  valid_ = true;
  kind_ = kind;
  layout_ = layout;
  width_ = view.width;
  height_ = view.height;
  std::copy(std::begin(view.palette_rgb), std::end(view.palette_rgb), palette_.begin());
  const CellGrid grid = cell_grid(kind);
  const int sub_columns = layout.columns * grid.columns;
  const int sub_rows = layout.rows * grid.rows;
  // One more entry than there are sub-cells, so that entry i + 1 is the end of sub-cell i even for
  // the last.
  sub_x_.resize(static_cast<size_t>(sub_columns) + 1);
  sub_y_.resize(static_cast<size_t>(sub_rows) + 1);
  for (int i = 0; i <= sub_columns; ++i) {
    // Spreads the rounding evenly: 640 pixels over 200 sub-columns give the boundaries 0, 3, 6, 9,
    // 12, 16, so widths of 3 and 4 alternate and no pixel is skipped. The product is taken in 64
    // bits to keep it from overflowing.
    sub_x_[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * width_ / sub_columns);
  }
  for (int i = 0; i <= sub_rows; ++i) {
    sub_y_[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * height_ / sub_rows);
  }
  // Which cells each pixel column and row feeds: a sub-cell covers at least one pixel, so in a
  // picture scaled up a pixel feeds several.
  auto spans = [](const std::vector<int>& sub, int per_cell, int cells, int pixels,
                  std::vector<int>& first, std::vector<int>& last) {
    // Starting from an empty range, first beyond last, lets the minimum and maximum below settle
    // on the cells that really use the pixel.
    first.assign(static_cast<size_t>(pixels), cells);
    last.assign(static_cast<size_t>(pixels), -1);
    for (int cell = 0; cell < cells; ++cell) {
      for (int k = 0; k < per_cell; ++k) {
        const int i = cell * per_cell + k;
        const int p0 = sub[static_cast<size_t>(i)];
        // When the picture is scaled up two boundaries can be equal; the sub-cell then still takes
        // one pixel. compute_cell widens in the same way, and the two must agree, or a changed
        // pixel would leave a cell that shows it unmarked.
        const int p1 = std::max(p0 + 1, sub[static_cast<size_t>(i) + 1]);
        for (int p = p0; p < p1 && p < pixels; ++p) {
          first[static_cast<size_t>(p)] = std::min(first[static_cast<size_t>(p)], cell);
          last[static_cast<size_t>(p)] = std::max(last[static_cast<size_t>(p)], cell);
        }
      }
    }
  };
  spans(sub_x_, grid.columns, layout.columns, width_, first_cell_column_, last_cell_column_);
  spans(sub_y_, grid.rows, layout.rows, height_, first_cell_row_, last_cell_row_);

  source_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  // sum_into adds to the histogram, so the counts of an earlier picture have to go first.
  histogram_.fill(0);
  ValueCounter<uint32_t> counter;
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = source_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    masked_row(view, y, row);
    counter.add(row, width_);
  }
  counter.sum_into(histogram_);
  // Must come before the cells are computed, as block_color picks by this ranking.
  ranking_ = rank_colors(histogram_);
  cells_.assign(static_cast<size_t>(layout.columns) * static_cast<size_t>(layout.rows), BORDER);
  dirty_.assign(cells_.size(), 0);
  for (int row = 0; row < layout.rows; ++row) {
    for (int column = 0; column < layout.columns; ++column) {
      compute_cell(row, column);
    }
  }
  recomputed_ = static_cast<int>(cells_.size());
}

// Brings cells_ up to date with the view, comparing pixels with the kept copy and recomputing the
// cells fed by those that differ. Null damage means that all pixels are compared. A given
// rectangle must cover what has changed since the last call, because pixels outside it are not
// looked at.
void PictureCells::update(const ScreenView& view, const Layout& layout, CellKind kind,
                          const ScreenDamage* damage) {
  recomputed_ = 0;
  // The kept cells hold final RGB values placed for one layout, so a change of palette, size,
  // layout or cell kind makes all of them stale.
  if (!valid_ || kind != kind_ || !(layout == layout_) || view.width != width_ ||
      view.height != height_ ||
      !std::equal(palette_.begin(), palette_.end(), std::begin(view.palette_rgb))) {
    rebuild(view, layout, kind);
    return;
  }
  // The pixels to look at: all, or the reported rectangle widened to whole text cells (text
  // written there hides its whole cell's pixels).
  int x_first = 0;
  int x_last = width_;
  int y_first = 0;
  int y_last = height_;
  if (damage != nullptr && !damage->whole) {
    if (damage->empty()) {
      return;
    }
    x_first = std::clamp(damage->left, 0, width_);
    x_last = std::clamp(damage->right, 0, width_);
    y_first = std::clamp(damage->top, 0, height_);
    y_last = std::clamp(damage->bottom, 0, height_);
    if (view.graphics_text != nullptr && view.cell_width_px > 0 && view.cell_height_px > 0) {
      const int cw = view.cell_width_px;
      const int ch = view.cell_height_px;
      // Rounds the start down and the end up to text cell edges: with cells 8 pixels wide, a
      // rectangle from 13 to 21 becomes 8 to 24.
      x_first = x_first / cw * cw;
      x_last = std::min(width_, (x_last + cw - 1) / cw * cw);
      y_first = y_first / ch * ch;
      y_last = std::min(height_, (y_last + ch - 1) / ch * ch);
    }
    if (x_first >= x_last || y_first >= y_last) {
      return;
    }
  }
  // Text rows that hold written text: their pixels are shown as background.
  std::array<bool, 64> text_in_row{};
  const bool any_text = view.graphics_text != nullptr && view.cell_height_px > 0;
  // Finding the rows with text once per update saves making a masked copy of pixel rows that have
  // none; those are compared straight from the view.
  if (any_text) {
    for (int r = 0; r < view.text_rows && r < static_cast<int>(text_in_row.size()); ++r) {
      const uint16_t* line = view.graphics_text + r * view.text_columns;
      for (int c = 0; c < view.text_columns && !text_in_row[static_cast<size_t>(r)]; ++c) {
        text_in_row[static_cast<size_t>(r)] = (line[c] & GRAPHICS_TEXT_WRITTEN) != 0;
      }
    }
  }
  scratch_row_.resize(static_cast<size_t>(width_));
  bool any_dirty = false;
  const auto span = static_cast<size_t>(x_last - x_first);
  for (int y = y_first; y < y_last; ++y) {
    const uint8_t* row = view.pixels + static_cast<size_t>(y) * static_cast<size_t>(width_);
    const int text_row = any_text ? y / view.cell_height_px : -1;
    if (text_row >= 0 && text_row < static_cast<int>(text_in_row.size()) &&
        text_in_row[static_cast<size_t>(text_row)]) {
      masked_row(view, y, scratch_row_.data());
      row = scratch_row_.data();
    }
    uint8_t* kept = source_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    // Most of the saving is here: an unchanged row costs one comparison and touches neither the
    // histogram nor the cells.
    if (std::memcmp(row + x_first, kept + x_first, span) == 0) {
      continue;
    }
    // Neither this loop nor the one below needs a bounds check, because memcmp has just shown that
    // the span holds a difference.
    int first = x_first;
    while (row[first] == kept[first]) {
      ++first;
    }
    int last = x_last - 1;
    while (row[last] == kept[last]) {
      --last;
    }
    for (int x = first; x <= last; ++x) {
      const uint8_t value = row[x] & 0xF;
      // Moves each pixel from its old count to its new one, so the histogram stays equal to a full
      // recount of source_ and its total does not change.
      --histogram_[kept[x]];
      ++histogram_[value];
      kept[x] = value;
    }
    // Marks the whole stretch from the first to the last changed pixel, including cells between
    // them that may not have changed; recomputing those gives the same result.
    for (int r = first_cell_row_[static_cast<size_t>(y)];
         r <= last_cell_row_[static_cast<size_t>(y)]; ++r) {
      uint8_t* line = dirty_.data() + static_cast<size_t>(r) * static_cast<size_t>(layout_.columns);
      std::fill(line + first_cell_column_[static_cast<size_t>(first)],
                line + last_cell_column_[static_cast<size_t>(last)] + 1, uint8_t{1});
    }
    any_dirty = true;
  }
  if (!any_dirty) {
    return;
  }
  // Ranked again before any cell is computed, since even a few pixels can change which colour is
  // rarer.
  const ColorRanking ranking = rank_colors(histogram_);
  if (!(ranking == ranking_)) {
    // Another colour order changes which colour wins anywhere.
    ranking_ = ranking;
    std::fill(dirty_.begin(), dirty_.end(), uint8_t{1});
  }
  for (int row = 0; row < layout_.rows; ++row) {
    for (int column = 0; column < layout_.columns; ++column) {
      uint8_t& dirty = dirty_[static_cast<size_t>(row) * static_cast<size_t>(layout_.columns) +
                              static_cast<size_t>(column)];
      if (dirty != 0) {
        // Cleared as it is handled, so that the next update starts with no cell marked.
        dirty = 0;
        compute_cell(row, column);
        ++recomputed_;
      }
    }
  }
}

// Reduces each sub-cell to one colour with block_color, then fits the result into the two colours
// a terminal cell can have and picks the glyph that draws the split. It works from source_ and
// ranking_, so both must be current.
void PictureCells::compute_cell(int row, int column) {
  const CellGrid grid = cell_grid(kind_);
  const int subs = grid.columns * grid.rows;
  uint8_t sub[MAX_SUB_CELLS];
  for (int j = 0; j < grid.rows; ++j) {
    const auto sy = static_cast<size_t>(row * grid.rows + j);
    const int y0 = sub_y_[sy];
    const int y1 = std::max(y0 + 1, sub_y_[sy + 1]);
    for (int i = 0; i < grid.columns; ++i) {
      const auto sx = static_cast<size_t>(column * grid.columns + i);
      const int x0 = sub_x_[sx];
      const int x1 = std::max(x0 + 1, sub_x_[sx + 1]);
      // This numbering, row after row, is the bit order that cell_glyph expects.
      sub[j * grid.columns + i] = block_color(source_.data(), width_, x0, y0, x1, y1, ranking_);
    }
  }
  // Where each colour stands in the ranking: 0 wins; the background comes last.
  auto rank = [&](uint8_t c) {
    for (int k = 0; k < ranking_.count; ++k) {
      if (ranking_.order[static_cast<size_t>(k)] == c) {
        return k;
      }
    }
    // The background is not in the order, so it gets a rank after all the others.
    return ranking_.count;
  };
  // The cell's first colour: the sub-cells' winner.
  uint8_t first = sub[0];
  for (int i = 1; i < subs; ++i) {
    if (rank(sub[i]) < rank(first)) {
      first = sub[i];
    }
  }
  Cell& cell = cells_[static_cast<size_t>(row) * static_cast<size_t>(layout_.columns) +
                      static_cast<size_t>(column)];
  const uint32_t background_rgb = palette_[ranking_.background];
  if (kind_ == CellKind::braille) {
    // Dots in the figure's colour on the background: every sub-cell not background is a dot.
    unsigned dots = 0;
    for (int i = 0; i < subs; ++i) {
      dots |= sub[i] != ranking_.background ? 1u << i : 0u;
    }
    // With at least one dot, `first` is not the background, because the background ranks last. All
    // dots share this one colour, even where the sub-cells hold several.
    const uint32_t dot_rgb = palette_[first];
    // Different palette entries may have the same RGB value; dots would then be invisible, so the
    // cell is made a blank.
    cell = dots == 0 || dot_rgb == background_rgb
               ? make_cell(U' ', ANY_COLOR, background_rgb)
               : make_cell(cell_glyph(kind_, dots), dot_rgb, background_rgb);
    return;
  }
  // The second colour: the most common of the others (of two, the one ranked lower); the
  // sub-cells of a third colour take it.
  std::array<int, 16> count{};
  for (int i = 0; i < subs; ++i) {
    ++count[sub[i]];
  }
  // Stays -1 when all sub-cells have the same colour.
  int second = -1;
  for (uint8_t c = 0; c < 16; ++c) {
    if (c == first || count[c] == 0) {
      continue;
    }
    // For sub-cells 4, 7, 7, 0 ranked in the order 4, 7, 0, the first colour is 4 and the second
    // 7, which occurs twice; the sub-cell of colour 0 is then drawn as 7. Were 7 and 0 equally
    // frequent, 0 would be taken, being ranked lower.
    if (second < 0 || count[c] > count[static_cast<size_t>(second)] ||
        (count[c] == count[static_cast<size_t>(second)] &&
         rank(c) > rank(static_cast<uint8_t>(second)))) {
      second = c;
    }
  }
  const uint32_t first_rgb = palette_[first];
  const uint32_t second_rgb = second < 0 ? first_rgb : palette_[static_cast<size_t>(second)];
  // Compares the RGB values and not the indices, which covers both a single colour and two palette
  // entries that look alike.
  if (first_rgb == second_rgb) {
    cell = make_cell(U' ', ANY_COLOR, first_rgb);
    return;
  }
  unsigned first_pattern = 0;
  for (int i = 0; i < subs; ++i) {
    first_pattern |= sub[i] == first ? 1u << i : 0u;
  }
  const int first_count = std::popcount(first_pattern);
  // The background is the colour of more of the cell, so that what a font leaves uncovered at
  // the cell's edges shows the cell's own main colour.
  if (first_count * 2 > subs) {
    const unsigned pattern = ~first_pattern & ((1u << subs) - 1);
    cell = make_cell(cell_glyph(kind_, pattern), second_rgb, first_rgb);
  } else {
    cell = make_cell(cell_glyph(kind_, first_pattern), first_rgb, second_rgb);
  }
}

// Copies the picture into the terminal-sized grid and draws written text over the copy, leaving
// cells_ untouched, so text can move or vanish without the picture being recomputed for it. The
// layout must be the one last given to update(), as it sets the row length of cells_.
void PictureCells::place(const ScreenView& view, const Layout& layout, int term_columns,
                         std::vector<Cell>& out) const {
  auto at = [&](int row, int column) -> Cell& {
    return out[static_cast<size_t>(layout.top + row) * static_cast<size_t>(term_columns) +
               static_cast<size_t>(layout.left + column)];
  };
  for (int row = 0; row < layout.rows; ++row) {
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(row) * layout.columns, layout.columns,
                &at(row, 0));
  }
  if (view.graphics_text == nullptr || view.cell_height_px <= 0 || view.height <= 0 ||
      view.width <= 0) {
    return;
  }
  // Text written on the picture, as characters: each row at the picture row that holds the
  // middle of its text cells, each run of characters from the column where its first one falls.
  // A picture row already taken moves the text down one, and a run that would run into the one
  // before it, or past the picture's right edge, moves over, so that every character is seen.
  int last_row = -1;
  for (int text_row = 0; text_row < view.text_rows; ++text_row) {
    const uint16_t* line = view.graphics_text + text_row * view.text_columns;
    int column = 0;
    while (column < view.text_columns && (line[column] & GRAPHICS_TEXT_WRITTEN) == 0) {
      ++column;
    }
    // A text row with nothing written takes no picture row, so it does not push later text down.
    if (column == view.text_columns) {
      continue;
    }
    const int middle_y =
        std::min(text_row * view.cell_height_px + view.cell_height_px / 2, view.height - 1);
    // With text cells 16 pixels high, text row 2 has its middle at 40; in a picture of 200 pixels
    // shown on 30 rows that is row 40 * 30 / 200 = 6. The outer limit keeps the index inside the
    // picture.
    const int row =
        std::min(std::max(middle_y * layout.rows / view.height, last_row + 1), layout.rows - 1);
    last_row = row;
    int next_free = 0;
    while (column < view.text_columns) {
      if ((line[column] & GRAPHICS_TEXT_WRITTEN) == 0) {
        ++column;
        continue;
      }
      int end = column;
      while (end < view.text_columns && (line[end] & GRAPHICS_TEXT_WRITTEN) != 0) {
        ++end;
      }
      const int length = end - column;
      // Column 10 of 8-pixel cells starts at pixel 80; in a picture 320 wide shown on 100 columns,
      // the run starts at 25.
      const int x = std::min(column * view.cell_width_px, view.width - 1);
      int start = x * layout.columns / view.width;
      // next_free is applied last and is at least 0, so it also corrects the negative value that
      // arises when a run is longer than the picture is wide.
      start = std::max(std::min(start, layout.columns - length), next_free);
      for (int k = 0; k < length && start + k < layout.columns; ++k) {
        const TextCell text = unpack_cell(line[column + k]);
        const char32_t ch = text.character == 0 ? U' ' : cp437_to_unicode(text.character);
        // The text cell's own background is not used: palette entry 0 matches the value masked_row
        // gives the pixels beneath.
        at(row, start + k) = make_cell(ch, view.palette_rgb[text.foreground], view.palette_rgb[0]);
      }
      // The extra one leaves an empty column between two runs, so that separate words do not join.
      next_free = start + length + 1;
      column = end;
    }
  }
}

// ---- Whole screens ----

namespace {

// Fills the whole terminal grid anew on each call; what carries over between frames is in
// `picture`. The area around text or a picture is BORDER, and around a message it is BLANK, the
// terminal's own colours.
void fill_cells(const ScreenView& view, const Layout& layout, int term_columns, int term_rows,
                PictureCells& picture, CellKind kind, const ScreenDamage* damage,
                std::vector<Cell>& cells) {
  const Cell& surround = layout.kind == Layout::Kind::too_small ? BLANK : BORDER;
  cells.assign(static_cast<size_t>(term_columns) * static_cast<size_t>(term_rows), surround);
  auto at = [&](int row, int column) -> Cell& {
    return cells[static_cast<size_t>(row) * static_cast<size_t>(term_columns) +
                 static_cast<size_t>(column)];
  };
  switch (layout.kind) {
    case Layout::Kind::too_small: {
      // Without a row there is no cell to write the message to.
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
    case Layout::Kind::graphics:
      // update() must come first, as place() copies the cells it leaves behind.
      picture.update(view, layout, kind, damage);
      picture.place(view, layout, term_columns, cells);
      return;
  }
}

}  // namespace

// Works without state from earlier calls: the PictureCells is new, so a picture is computed in
// full and there is no damage to pass.
void compose(const ScreenView& view, int term_columns, int term_rows, std::vector<Cell>& cells,
             CellKind kind) {
  PictureCells picture;
  fill_cells(view, layout_for(view, term_columns, term_rows), term_columns, term_rows, picture,
             kind, nullptr, cells);
}

// ---- Frames ----

void FrameRenderer::resize(int columns, int rows) {
  // Keeps at least one cell, so the grid is not empty. Clearing the flag makes the next render()
  // erase the terminal and write all cells again, as what it shows after a size change is not
  // known.
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  cleared_ = false;
}

// Writes just the parameters of a colour; set_colors adds the start and end of the sequence, so
// that foreground and background can share one.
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
      // The bright base is lowered by 8 because `named` already counts from 8 there: 0xFFFF55 is
      // entry 11 and gives 82 + 11 = 93, or 103 as background.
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

// Sends just what differs from the colours the terminal already has, as recorded in sgr_fg_ and
// sgr_bg_. These must change together with the output, or later cells would be drawn in the wrong
// colours. A cell with ANY_COLOR leaves the foreground as it is.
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

// Positions count from 0 here and from 1 in the sequence. Moving right within a row uses the
// shorter relative form: from column 10 to 13 is a move of 3, and for a single step the number is
// left out. A cursor column of -1 means the position is unknown, which forces the absolute form.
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

// Appends to `out` what turns the terminal's present contents into the view, or nothing if they
// already agree. The output has to reach the terminal complete and in order, since the next call
// builds on the state recorded here.
void FrameRenderer::render(const ScreenView& view, std::string& out, const ScreenDamage* damage) {
  // The console cursor shows in text modes, where the user types.
  const Layout layout = layout_for(view, columns_, rows_);
  if (layout.kind != Layout::Kind::graphics) {
    // Changes reported meanwhile are not followed: the next picture starts afresh.
    picture_.forget();
  }
  fill_cells(view, layout, columns_, rows_, picture_, kind_, damage, wanted_);
  // A row of -1 means that the cursor is to be hidden, as it is for pictures, messages and a
  // cursor outside the rows shown.
  int want_cursor_row = -1;
  int want_cursor_column = -1;
  if (layout.kind == Layout::Kind::text) {
    const int row = view.cursor_row - 1 - layout.first_text_row;
    // cursor_column counts from 1; a cursor beyond the last column is held at it.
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
  // Begins a synchronized update, which lets terminals that support it show the frame in one
  // piece; the matching end is the last thing written.
  out += "\x1b[?2026h";
  if (!cleared_) {
    // The attributes are reset before erasing, because many terminals erase with the current
    // background colour.
    out += "\x1b[0m\x1b[2J";
    sgr_fg_ = DEFAULT_COLOR;
    sgr_bg_ = DEFAULT_COLOR;
    cursor_row_ = -1;
    cursor_column_ = -1;
    // Now that the screen is known to be empty, the loop below writes just the cells that differ
    // from a blank.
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
      shown_[i] = cell;
      // With automatic margins off the cursor stays in the last column.
      cursor_column_ = column + 1 < columns_ ? column + 1 : -1;
    }
  }
  // Done after all cells, since writing them moves the cursor.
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
