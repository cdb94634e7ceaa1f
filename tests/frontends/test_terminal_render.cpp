// The terminal renderer: which colour a scaled-down block shows, where the picture goes, and
// that the bytes of a frame bring a terminal exactly to the picture while sending only the cells
// that changed.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/terminal_render.h"
#include "platform/cp437.h"
#include "support/cases.h"
#include "support/fixture.h"

namespace {

using vpc::ScreenView;
using vpc::term::ANY_COLOR;
using vpc::term::Cell;
using vpc::term::DEFAULT_COLOR;
using vpc::term::FrameRenderer;
using vpc::term::Layout;

// The standard 16 colours, 0x00RRGGBB, index 0 the background as a graphics scene shows it.
constexpr uint32_t PALETTE[16] = {0x0000AA, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
constexpr uint32_t BLACK = 0x000000;

// A screen the test draws on directly.
struct Screen {
  std::vector<uint8_t> pixels;
  std::vector<uint16_t> cells;
  ScreenView view{};

  static Screen graphics(int width, int height) {
    Screen s;
    s.pixels.assign(static_cast<size_t>(width * height), 0);
    s.view.mode = 18;
    s.view.graphics = true;
    s.view.width = width;
    s.view.height = height;
    std::memcpy(s.view.palette_rgb, PALETTE, sizeof PALETTE);
    return s;
  }
  static Screen text(int columns, int rows) {
    Screen s;
    s.cells.assign(static_cast<size_t>(columns * rows), 0x0720);
    s.view.mode = 3;
    s.view.text_columns = columns;
    s.view.text_rows = rows;
    s.view.cursor_row = 1;
    s.view.cursor_column = 1;
    std::memcpy(s.view.palette_rgb, PALETTE, sizeof PALETTE);
    s.view.palette_rgb[0] = BLACK;
    return s;
  }
  const ScreenView& current() {
    view.pixels = pixels.empty() ? nullptr : pixels.data();
    view.cells = cells.empty() ? nullptr : cells.data();
    ++view.generation;
    return view;
  }
  void pixel(int x, int y, uint8_t color) {
    pixels[static_cast<size_t>(y * view.width + x)] = color;
  }
  void write(int row, int column, const char* text, uint8_t attribute) {
    for (int i = 0; text[i] != 0; ++i) {
      cells[static_cast<size_t>((row - 1) * view.text_columns + column - 1 + i)] =
          static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(text[i]));
    }
  }
};

// Just enough of a terminal to replay what the renderer sends: cursor moves (CUP, CUF), SGR
// colours, erase display, the private modes it sets, UTF-8 characters, no automatic margins.
struct MiniTerminal {
  int columns, rows;
  uint32_t fg = DEFAULT_COLOR, bg = DEFAULT_COLOR;
  std::vector<Cell> grid;
  int row = 0, column = 0;
  int cells_written = 0;
  bool cursor_visible = false;  // the front-end hides it as it takes the screen
  bool synchronized = false;

  MiniTerminal(int c, int r) : columns(c), rows(r), grid(static_cast<size_t>(c * r), blank()) {}
  Cell blank() const { return Cell{U' ', ANY_COLOR, bg}; }

  void sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0) {
        fg = bg = DEFAULT_COLOR;
      } else if (p[i] == 39) {
        fg = DEFAULT_COLOR;
      } else if (p[i] == 49) {
        bg = DEFAULT_COLOR;
      } else if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        const auto rgb = static_cast<uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
        (p[i] == 38 ? fg : bg) = rgb;
        i += 4;
      } else {
        ADD_FAILURE() << "unexpected SGR " << p[i];
      }
    }
  }

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        size_t j = i + 2;
        const bool priv = j < bytes.size() && bytes[j] == '?';
        if (priv) {
          ++j;
        }
        std::vector<int> params;
        int value = 0;
        bool any = false;
        for (; j < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';');
             ++j) {
          if (bytes[j] == ';') {
            params.push_back(any ? value : 0);
            value = 0;
            any = false;
          } else {
            value = value * 10 + (bytes[j] - '0');
            any = true;
          }
        }
        params.push_back(any ? value : -1);
        ASSERT_LT(j, bytes.size());
        const char final = bytes[j];
        i = j + 1;
        if (priv) {
          ASSERT_TRUE(final == 'h' || final == 'l');
          if (params[0] == 25) {
            cursor_visible = final == 'h';
          } else if (params[0] == 2026) {
            synchronized = final == 'h';
          } else {
            ADD_FAILURE() << "unexpected mode " << params[0];
          }
          continue;
        }
        switch (final) {
          case 'H':
            row = std::max(params[0], 1) - 1;
            column = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
            break;
          case 'C':
            column = std::min(column + std::max(params[0], 1), columns - 1);
            break;
          case 'J':
            ASSERT_EQ(params[0], 2);
            grid.assign(grid.size(), blank());
            break;
          case 'm':
            sgr(params[0] < 0 ? std::vector<int>{0} : params);
            break;
          default:
            ADD_FAILURE() << "unexpected sequence ending in " << final;
        }
        continue;
      }
      char32_t cp = b;
      size_t length = 1;
      if (b >= 0xF0) {
        cp = b & 0x07, length = 4;
      } else if (b >= 0xE0) {
        cp = b & 0x0F, length = 3;
      } else if (b >= 0xC0) {
        cp = b & 0x1F, length = 2;
      }
      for (size_t k = 1; k < length; ++k) {
        cp = cp << 6 | (static_cast<uint8_t>(bytes[i + k]) & 0x3F);
      }
      i += length;
      ASSERT_TRUE(synchronized) << "a cell written outside synchronized output";
      ASSERT_LT(row, rows);
      ASSERT_LT(column, columns);
      grid[static_cast<size_t>(row * columns + column)] =
          cp == U' ' ? Cell{U' ', ANY_COLOR, bg} : Cell{cp, fg, bg};
      ++cells_written;
      if (column < columns - 1) {
        ++column;
      }
    }
  }
};

std::vector<Cell> composed(const ScreenView& view, int columns, int rows) {
  std::vector<Cell> cells;
  vpc::term::compose(view, columns, rows, cells);
  return cells;
}

std::string row_text(const std::vector<Cell>& cells, int columns, int row) {
  std::string text;
  for (int c = 0; c < columns; ++c) {
    const char32_t ch = cells[static_cast<size_t>(row * columns + c)].ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '#';
  }
  return text;
}

using TerminalRender = testing_support::MachineTest;

struct BlockCase {
  const char* name;
  std::vector<uint8_t> block;  // 4 x 2 pixels
  uint8_t expected;
};

std::ostream& operator<<(std::ostream& os, const BlockCase& c) {
  os << c.name << ": pixels";
  for (const uint8_t pixel : c.block) {
    os << ' ' << int{pixel};
  }
  return os << ", colour " << int{c.expected};
}

class TerminalBlockColor : public testing_support::MachineTest,
                           public ::testing::WithParamInterface<BlockCase> {};

TEST_P(TerminalBlockColor, MostFrequentNonBackgroundColour) {
  const BlockCase& c = GetParam();
  Screen s = Screen::graphics(4, 2);
  s.pixels = c.block;
  EXPECT_EQ(vpc::term::block_color(s.current(), 0, 0, 4, 2), c.expected) << c.name;
}

const BlockCase BLOCK_CASES[] = {
    // name                        pixels (4 x 2)               expected
    {"all background", {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"one trail pixel", {0, 0, 0, 14, 0, 0, 0, 0}, 14},
    {"more of one colour", {15, 15, 15, 14, 14, 0, 0, 0}, 15},
    {"a tie goes to the higher", {2, 2, 0, 4, 4, 0, 0, 0}, 4},
    {"background majority loses", {0, 0, 0, 0, 0, 0, 0, 9}, 9},
    {"only the low four bits", {0x1F, 0, 0, 0, 0, 0, 0, 0}, 15},
};

INSTANTIATE_TEST_SUITE_P(Blocks, TerminalBlockColor, ::testing::ValuesIn(BLOCK_CASES),
                         testing_support::CaseName());

TEST_F(TerminalRender, GraphicsKeepFourByThreeCentredAndShowALonePixel) {
  Screen s = Screen::graphics(640, 480);
  s.pixel(320, 241, 14);  // one yellow pixel
  const ScreenView& view = s.current();
  const Layout layout = vpc::term::layout_for(view, 100, 24);
  EXPECT_EQ(layout.kind, Layout::Kind::graphics);
  EXPECT_EQ(layout.rows, 24);
  EXPECT_EQ(layout.columns, 64);  // 64 wide, 48 half-cells high: 4:3
  EXPECT_EQ(layout.left, 18);
  EXPECT_EQ(layout.top, 0);
  const std::vector<Cell> cells = composed(view, 100, 24);
  // 640 / 64 = 10 pixels a column, 480 / 48 = 10 a half cell: (320, 241) is in column 32 and
  // half row 24, the upper half of cell row 12.
  const Cell& hit = cells[static_cast<size_t>(12 * 100 + 18 + 32)];
  EXPECT_EQ(hit, (Cell{vpc::term::UPPER_HALF_BLOCK, 0xFFFF55, 0x0000AA}));
  int lit = 0;
  for (const Cell& cell : cells) {
    lit += cell.ch != U' ' ? 1 : 0;
  }
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(cells[static_cast<size_t>(5 * 100 + 18)], (Cell{U' ', ANY_COLOR, 0x0000AA}));
  EXPECT_EQ(cells[static_cast<size_t>(5 * 100 + 17)], (Cell{U' ', ANY_COLOR, DEFAULT_COLOR}));
}

TEST_F(TerminalRender, TextModesAsCellsWithThePcCharacterSet) {
  Screen s = Screen::text(80, 25);
  s.write(3, 5, "MENU \xB3\x01", 0x1E);  // yellow on blue, a box bar and a smiling face
  s.view.cursor_row = 19;
  s.view.cursor_column = 22;
  const std::vector<Cell> cells = composed(s.current(), 80, 25);
  EXPECT_EQ(cells[2 * 80 + 4], (Cell{U'M', 0xFFFF55, 0x0000AA}));
  EXPECT_EQ(cells[2 * 80 + 8], (Cell{U' ', ANY_COLOR, 0x0000AA}));
  EXPECT_EQ(cells[2 * 80 + 9].ch, U'\u2502');
  EXPECT_EQ(cells[2 * 80 + 10].ch, U'\u263A');
  EXPECT_EQ(cells[0], (Cell{U' ', ANY_COLOR, BLACK}));

  EXPECT_EQ(vpc::unicode_to_cp437(U'\u00E9'), 0x82);
}

TEST_F(TerminalRender, ShortTerminalShowsTheRowsInUseEndingAtTheLast) {
  Screen s = Screen::text(80, 25);
  s.write(1, 1, "TOP", 0x07);
  s.write(20, 1, "RULE", 0x07);
  s.view.cursor_row = 19;
  // 24 rows are enough for rows 1 to 20: nothing moves.
  EXPECT_EQ(vpc::term::layout_for(s.current(), 80, 24).first_text_row, 0);
  // Text on the last row: the top row gives way, as a scrolled console would.
  s.write(25, 1, "LAST", 0x07);
  const ScreenView& view = s.current();
  EXPECT_EQ(vpc::term::layout_for(view, 80, 24).first_text_row, 1);
  const std::vector<Cell> cells = composed(view, 80, 24);
  EXPECT_EQ(row_text(cells, 80, 23).substr(0, 4), "LAST");
  EXPECT_EQ(row_text(cells, 80, 18).substr(0, 4), "RULE");
}

struct SmallCase {
  const char* name;
  bool graphics;
  int columns, rows;
  bool too_small;
};

std::ostream& operator<<(std::ostream& os, const SmallCase& c) {
  return os << c.name << ": " << (c.graphics ? "graphics" : "text") << " in " << c.columns << " x "
            << c.rows << (c.too_small ? ", too small" : ", fits");
}

class TerminalTooSmall : public testing_support::MachineTest,
                         public ::testing::WithParamInterface<SmallCase> {};

TEST_P(TerminalTooSmall, OneLineInsteadOfAGarbledPicture) {
  const SmallCase& c = GetParam();
  Screen s = c.graphics ? Screen::graphics(640, 480) : Screen::text(80, 25);
  if (c.graphics) {
    s.pixel(0, 0, 15);
  } else {
    s.write(1, 1, "TEXT", 0x07);
  }
  const ScreenView& view = s.current();
  const Layout layout = vpc::term::layout_for(view, c.columns, c.rows);
  EXPECT_EQ(layout.kind == Layout::Kind::too_small, c.too_small) << c.name;
  const std::vector<Cell> cells = composed(view, c.columns, c.rows);
  const std::string first = row_text(cells, c.columns, 0);
  if (c.too_small) {
    const std::string message = vpc::term::too_small_message(layout, c.columns, c.rows);
    EXPECT_EQ(first, message.substr(0, static_cast<size_t>(c.columns)) +
                         std::string(static_cast<size_t>(
                                         std::max(0, c.columns - static_cast<int>(message.size()))),
                                     ' '))
        << c.name;
    for (size_t i = static_cast<size_t>(c.columns); i < cells.size(); ++i) {
      ASSERT_EQ(cells[i], (Cell{U' ', ANY_COLOR, DEFAULT_COLOR})) << c.name;
    }
  }
}

const SmallCase SMALL_CASES[] = {
    // name                        graphics  columns rows  too_small
    {"text fits 80 x 25", false, 80, 25, false},   {"text in 79 columns", false, 79, 40, true},
    {"text in 40 x 10", false, 40, 10, true},      {"graphics in 80 x 24", true, 80, 24, false},
    {"graphics in 32 x 12", true, 32, 12, false},  {"graphics in 31 x 40", true, 31, 40, true},
    {"graphics in 200 x 11", true, 200, 11, true}, {"message cut in 20 columns", true, 20, 5, true},
};

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalTooSmall, ::testing::ValuesIn(SMALL_CASES),
                         testing_support::CaseName());

TEST_F(TerminalRender, FramesReplayToThePictureAndSendOnlyChangedCells) {
  Screen s = Screen::graphics(640, 480);
  for (int x = 0; x < 640; ++x) {
    s.pixel(x, 100, 15);
  }
  FrameRenderer renderer;
  renderer.resize(80, 24);
  MiniTerminal terminal(80, 24);
  std::string out;
  renderer.render(s.current(), out);
  terminal.feed(out);
  EXPECT_EQ(terminal.grid, composed(s.view, 80, 24));
  EXPECT_FALSE(terminal.synchronized);
  EXPECT_FALSE(terminal.cursor_visible);

  // The same picture again: not a byte.
  out.clear();
  renderer.render(s.current(), out);
  EXPECT_EQ(out, "");

  // Three pixels: three cells, nothing cleared, all inside synchronized output.
  s.pixel(10, 300, 14);
  s.pixel(500, 400, 14);
  s.pixel(501, 400, 14);  // same cell as the one before
  s.pixel(630, 470, 4);
  out.clear();
  terminal.cells_written = 0;
  renderer.render(s.current(), out);
  terminal.feed(out);
  EXPECT_EQ(terminal.grid, composed(s.view, 80, 24));
  EXPECT_EQ(terminal.cells_written, 3);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(out.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?2026l");
  EXPECT_LT(out.size(), 200u);
}

TEST_F(TerminalRender, ResizeRedrawsEverythingAtTheNewSize) {
  Screen s = Screen::text(80, 25);
  s.write(5, 10, "HELLO", 0x0A);
  s.view.cursor_row = 5;
  s.view.cursor_column = 15;
  FrameRenderer renderer;
  renderer.resize(90, 30);
  MiniTerminal before(90, 30);
  std::string out;
  renderer.render(s.current(), out);
  before.feed(out);
  EXPECT_EQ(before.grid, composed(s.view, 90, 30));
  EXPECT_TRUE(before.cursor_visible);
  EXPECT_EQ(before.row, 4);
  EXPECT_EQ(before.column, 14);

  // Narrower than the text: the message; wider again: the whole picture.
  MiniTerminal narrow(60, 30);
  renderer.resize(60, 30);
  out.clear();
  renderer.render(s.current(), out);
  narrow.feed(out);
  EXPECT_EQ(narrow.grid, composed(s.view, 60, 30));
  EXPECT_EQ(row_text(narrow.grid, 60, 0).rfind("Terminal too small", 0), 0u);
  EXPECT_FALSE(narrow.cursor_visible);

  MiniTerminal wide(120, 40);
  renderer.resize(120, 40);
  out.clear();
  renderer.render(s.current(), out);
  wide.feed(out);
  EXPECT_EQ(wide.grid, composed(s.view, 120, 40));
  EXPECT_EQ(row_text(wide.grid, 120, 4).substr(9, 5), "HELLO");
  EXPECT_TRUE(wide.cursor_visible);
}

TEST_F(TerminalRender, ManyChangesReplayExactly) {
  Screen s = Screen::graphics(320, 200);
  FrameRenderer renderer;
  renderer.resize(97, 31);
  MiniTerminal terminal(97, 31);
  uint32_t seed = 12345;
  for (int frame = 0; frame < 20; ++frame) {
    for (int k = 0; k < 50; ++k) {
      seed = seed * 1103515245u + 12345u;
      const int x = static_cast<int>((seed >> 8) % 320);
      const int y = static_cast<int>((seed >> 20) % 200);
      s.pixel(x, y, static_cast<uint8_t>(seed % 16));
    }
    std::string out;
    renderer.render(s.current(), out);
    terminal.feed(out);
    ASSERT_EQ(terminal.grid, composed(s.view, 97, 31)) << "frame " << frame;
  }
}

TEST_F(TerminalRender, IndexedColoursForA256ColourTerminal) {
  EXPECT_EQ(vpc::term::color_depth_for("xterm-256color", nullptr),
            vpc::term::ColorDepth::indexed256);
  EXPECT_EQ(vpc::term::color_depth_for("xterm-256color", "truecolor"),
            vpc::term::ColorDepth::truecolor);
  EXPECT_EQ(vpc::term::color_depth_for("xterm", nullptr), vpc::term::ColorDepth::truecolor);
  Screen s = Screen::text(80, 25);
  s.write(1, 1, "X", 0x1F);  // bright white on blue
  FrameRenderer renderer(vpc::term::ColorDepth::indexed256);
  renderer.resize(80, 25);
  std::string out;
  renderer.render(s.current(), out);
  EXPECT_NE(out.find("\x1b[38;5;231;48;5;19mX"), std::string::npos);
}

}  // namespace
