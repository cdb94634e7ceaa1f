// A graphics picture as cells of block characters: which colour each sub-cell shows, and the
// cells kept from frame to frame so that only those whose pixels changed are recomputed.
#include <algorithm>
#include <bit>
#include <cstring>

#include "frontends/terminal/terminal_render.h"
#include "frontends/terminal/terminal_render_internal.h"
#include "platform/cp437.h"
#include "platform/text_cell.h"

namespace vpc::term {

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

void PictureCells::masked_row(const ScreenView& view, int y, uint8_t* out) const {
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
      const int x0 = std::min(column * view.cell_width_px, width_);
      const int x1 = std::min(x0 + view.cell_width_px, width_);
      std::fill(out + x0, out + x1, uint8_t{0});
    }
  }
}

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
  sub_x_.resize(static_cast<size_t>(sub_columns) + 1);
  sub_y_.resize(static_cast<size_t>(sub_rows) + 1);
  for (int i = 0; i <= sub_columns; ++i) {
    sub_x_[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * width_ / sub_columns);
  }
  for (int i = 0; i <= sub_rows; ++i) {
    sub_y_[static_cast<size_t>(i)] = static_cast<int>(int64_t{i} * height_ / sub_rows);
  }
  // Which cells each pixel column and row feeds: a sub-cell covers at least one pixel, so in a
  // picture scaled up a pixel feeds several.
  auto spans = [](const std::vector<int>& sub, int per_cell, int cells, int pixels,
                  std::vector<int>& first, std::vector<int>& last) {
    first.assign(static_cast<size_t>(pixels), cells);
    last.assign(static_cast<size_t>(pixels), -1);
    for (int cell = 0; cell < cells; ++cell) {
      for (int k = 0; k < per_cell; ++k) {
        const int i = cell * per_cell + k;
        const int p0 = sub[static_cast<size_t>(i)];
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
  histogram_.fill(0);
  ValueCounter<uint32_t> counter;
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = source_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
    masked_row(view, y, row);
    counter.add(row, width_);
  }
  counter.sum_into(histogram_);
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

void PictureCells::update(const ScreenView& view, const Layout& layout, CellKind kind,
                          const ScreenDamage* damage) {
  recomputed_ = 0;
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
    if (std::memcmp(row + x_first, kept + x_first, span) == 0) {
      continue;
    }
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
      --histogram_[kept[x]];
      ++histogram_[value];
      kept[x] = value;
    }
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
        dirty = 0;
        compute_cell(row, column);
        ++recomputed_;
      }
    }
  }
}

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
    const uint32_t dot_rgb = palette_[first];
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
  int second = -1;
  for (uint8_t c = 0; c < 16; ++c) {
    if (c == first || count[c] == 0) {
      continue;
    }
    if (second < 0 || count[c] > count[static_cast<size_t>(second)] ||
        (count[c] == count[static_cast<size_t>(second)] &&
         rank(c) > rank(static_cast<uint8_t>(second)))) {
      second = c;
    }
  }
  const uint32_t first_rgb = palette_[first];
  const uint32_t second_rgb = second < 0 ? first_rgb : palette_[static_cast<size_t>(second)];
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
    if (column == view.text_columns) {
      continue;
    }
    const int middle_y =
        std::min(text_row * view.cell_height_px + view.cell_height_px / 2, view.height - 1);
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
      const int x = std::min(column * view.cell_width_px, view.width - 1);
      int start = x * layout.columns / view.width;
      start = std::max(std::min(start, layout.columns - length), next_free);
      for (int k = 0; k < length && start + k < layout.columns; ++k) {
        const TextCell text = unpack_cell(line[column + k]);
        const char32_t ch = text.character == 0 ? U' ' : cp437_to_unicode(text.character);
        at(row, start + k) = make_cell(ch, view.palette_rgb[text.foreground], view.palette_rgb[0]);
      }
      next_free = start + length + 1;
      column = end;
    }
  }
}

}  // namespace vpc::term
