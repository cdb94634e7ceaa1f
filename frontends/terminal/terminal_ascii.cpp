#include "frontends/terminal/terminal_ascii.h"

#include <array>
#include <bit>
#include <cstddef>

#include "platform/cp437.h"

namespace vpc::term {

namespace {

// The nearest ASCII of the PC character set's codes 1 to 31 (the glyphs of the control codes:
// faces, suits, arrows...), then of 127, then of 128 to 255 in rows of 16 (accented letters,
// box drawing, blocks, Greek and mathematics).
constexpr char LOW_GLYPHS[] = "oo*****ooo\?\?!!*><|!PS_|^v><L-^v";
constexpr char DELETE_GLYPH = '^';
constexpr char HIGH_GLYPHS[] =
    "CueaaaaceeeiiiAA"    // 128
    "EaAooouuyOUcLYPf"    // 144
    "aiounNao?--\?\?!<>"  // 160
    ".:#|++++++|+++++"    // 176
    "++++-++++++++=++"    // 192
    "+++++++++++#_[]~"    // 208
    "aBGpEsutOOOd8oen"    // 224
    "=+><()/~o..vn2# ";   // 240
static_assert(sizeof LOW_GLYPHS - 1 == 31);
static_assert(sizeof HIGH_GLYPHS - 1 == 128);

// How many of a cell's sub-cells a block character of this kind covers, and of how many: found
// by asking the renderer for every pattern's character.
struct Coverage {
  int covered = -1;  // -1: not a block character of this kind
  int of = 0;
};

Coverage block_coverage(char32_t ch, CellKind kind) {
  const CellGrid grid = cell_grid(kind);
  const int subs = grid.columns * grid.rows;
  for (unsigned pattern = 1; pattern < (1u << subs); ++pattern) {
    if (cell_glyph(kind, pattern) == ch) {
      return {std::popcount(pattern), subs};
    }
  }
  return {};
}

}  // namespace

char nearest_ascii(char32_t ch) {
  if (ch < 0x80) {
    return static_cast<char>(ch);
  }
  const std::optional<uint8_t> code = unicode_to_cp437(ch);
  if (!code) {
    return '?';
  }
  if (*code >= 0x80) {
    return HIGH_GLYPHS[*code - 0x80];
  }
  if (*code == 0x7F) {
    return DELETE_GLYPH;
  }
  if (*code >= 1 && *code < 0x20) {
    return LOW_GLYPHS[*code - 1];
  }
  return static_cast<char>(*code);
}

Cell ascii_cell(const Cell& cell, CellKind kind) {
  if (cell.ch < 0x80) {
    return cell;
  }
  if (const Coverage coverage = block_coverage(cell.ch, kind); coverage.covered >= 0) {
    // A coloured space: the colour of the most of the cell (of half, the foreground, which
    // is the figure's where there is one).
    const uint32_t color = coverage.covered * 2 >= coverage.of ? cell.fg : cell.bg;
    return Cell{U' ', ANY_COLOR, color};
  }
  return Cell{static_cast<char32_t>(nearest_ascii(cell.ch)), cell.fg, cell.bg};
}

}  // namespace vpc::term
