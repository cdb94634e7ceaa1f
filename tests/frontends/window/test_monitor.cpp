// The window's monitor apart from SDL: the 4:3 place of the picture, the smallest window, the
// title, and the sharp scaling (pixel-exact at whole scales, every source pixel the same weight
// elsewhere, and the output area a source change reaches).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "frontends/window/monitor.h"
#include "support/cases.h"

namespace {

using vpc::CrtScaler;
using vpc::PixelRect;
using vpc::SharpScaler;

// One window size and the picture rectangle (x, y, width, height) expected in it. The stream
// operator prints the name, so that a failing case is reported by it and not as raw bytes.
struct PlaceCase {
  const char* name;
  int window_w, window_h;
  PixelRect picture;
  friend std::ostream& operator<<(std::ostream& os, const PlaceCase& c) { return os << c.name; }
};

class PicturePlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(PicturePlace, LargestFourByThreeCentred) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(vpc::picture_rect(c.window_w, c.window_h), c.picture);
}

// The picture takes the full window in one direction and splits what is left in the other. In
// 1280x1024 the height is 1280 * 3 / 4 = 960, which leaves 64 rows, 32 of them above. In 1000x600
// the width is 600 * 4 / 3 = 800, with 100 columns on each side. 1001x751 fixes the rounding:
// 750.75 rows become 750, and the one spare row gives an offset of 0. 800x600 is filled although
// it is 1.25 times 640x480, so the picture is not held to whole scales.
INSTANTIATE_TEST_SUITE_P(Windows, PicturePlace,
                         testing::Values(PlaceCase{"exact_1x", 640, 480, {0, 0, 640, 480}},
                                         PlaceCase{
                                             "between_scales_fills", 800, 600, {0, 0, 800, 600}},
                                         PlaceCase{"tall_screen", 1280, 1024, {0, 32, 1280, 960}},
                                         PlaceCase{"wide_window", 1000, 600, {100, 0, 800, 600}},
                                         PlaceCase{"odd_size", 1001, 751, {0, 0, 1001, 750}}),
                         testing_support::CaseName());

// The width never goes below 640 in these cases, so a 320-wide picture still asks for 640. A wider
// one sets the width itself, and the height follows from it: 720 * 3 / 4 = 540.
TEST(MinimumWindow, FourByThreeOfTheWiderPicture) {
  EXPECT_EQ(vpc::minimum_window_size(640).w, 640);
  EXPECT_EQ(vpc::minimum_window_size(640).h, 480);
  EXPECT_EQ(vpc::minimum_window_size(320).w, 640);
  EXPECT_EQ(vpc::minimum_window_size(720).w, 720);
  EXPECT_EQ(vpc::minimum_window_size(720).h, 540);
}

// --window against the screen's usable area.
struct WithinCase {
  const char* name;
  vpc::WindowSize asked, usable, window;
  friend std::ostream& operator<<(std::ostream& os, const WithinCase& c) { return os << c.name; }
};

class WindowWithin : public testing::TestWithParam<WithinCase> {};

TEST_P(WindowWithin, NoLargerThanTheScreen) {
  const WithinCase& c = GetParam();
  const vpc::WindowSize got = vpc::window_within(c.asked, c.usable);
  EXPECT_EQ(got.w, c.window.w);
  EXPECT_EQ(got.h, c.window.h);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, WindowWithin,
    testing::Values(WithinCase{"fits_as_asked", {800, 500}, {1920, 1080}, {800, 500}},
                    WithinCase{"exactly_the_area", {1920, 1080}, {1920, 1080}, {1920, 1080}},
                    WithinCase{"square_too_large", {5000, 5000}, {1920, 1080}, {1440, 1080}},
                    WithinCase{"too_wide_keeps_its_height", {5000, 600}, {1920, 1080}, {800, 600}},
                    WithinCase{"too_tall_keeps_its_width", {800, 5000}, {1920, 1050}, {800, 600}},
                    WithinCase{"portrait_screen", {4000, 3000}, {1080, 1880}, {1080, 810}},
                    WithinCase{"no_room_for_640x480", {1000, 1000}, {800, 400}, {800, 400}}),
    testing_support::CaseName());

TEST(DefaultWindow, LargestWholeScaleOnTheScreen) {
  EXPECT_EQ(vpc::default_window_size(1920, 1050).w, 1280);
  EXPECT_EQ(vpc::default_window_size(1920, 1050).h, 960);
  EXPECT_EQ(vpc::default_window_size(3840, 2100).w, 2560);
  EXPECT_EQ(vpc::default_window_size(0, 0).w, 640);
  EXPECT_EQ(vpc::default_window_size(800, 400).h, 480);
}

struct TitleCase {
  const char* name;
  double speed;
  const char* title;
  friend std::ostream& operator<<(std::ostream& os, const TitleCase& c) { return os << c.name; }
};

class WindowTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, NamesTheSpeed) {
  EXPECT_EQ(vpc::window_title(GetParam().speed), GetParam().title);
}

// Speeds below 1 are written as a fraction, so 0.125 must read 1/8x and not 0.125x; from 1 up the
// number stands without a decimal point.
INSTANTIATE_TEST_SUITE_P(Speeds, WindowTitle,
                         testing::Values(TitleCase{"eighth", 0.125, "Spheratron - 1/8x"},
                                         TitleCase{"half", 0.5, "Spheratron - 1/2x"},
                                         TitleCase{"default", 1.0, "Spheratron - 1x"},
                                         TitleCase{"four", 4.0, "Spheratron - 4x"},
                                         TitleCase{"sixteen", 16.0, "Spheratron - 16x"}),
                         testing_support::CaseName());

// The seed is fixed by each caller, so a failure repeats with the same picture. The top byte stays
// 0 because PixelExact compares whole 32-bit values with the scaler's output.
std::vector<uint32_t> random_picture(int w, int h, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> p(static_cast<size_t>(w * h));
  for (uint32_t& v : p) {
    v = random() & 0xFFFFFFu;
  }
  return p;
}

// The scaler must be configured first, since the buffer size, the area and the row pitch are all
// taken from its output size.
std::vector<uint32_t> scale_whole(const SharpScaler& s, const std::vector<uint32_t>& source) {
  std::vector<uint32_t> out(static_cast<size_t>(s.output_w() * s.output_h()));
  s.scale(source.data(), {0, 0, s.output_w(), s.output_h()}, out.data(), s.output_w());
  return out;
}

struct ScaleCase {
  const char* name;
  int source_w, source_h, output_w, output_h;
  friend std::ostream& operator<<(std::ostream& os, const ScaleCase& c) { return os << c.name; }
};

class SharpScaling : public testing::TestWithParam<ScaleCase> {
 protected:
  // Runs before each test body, so every test starts with its own scaler, already configured for
  // the case.
  void SetUp() override {
    const ScaleCase& c = GetParam();
    scaler.configure(c.source_w, c.source_h, c.output_w, c.output_h);
  }
  SharpScaler scaler;
};

// Every source pixel covers the same area: a lone white pixel on black sums to the same
// intensity wherever it lies (within the weights' rounding), so no row or column of text comes
// out heavier than another.
TEST_P(SharpScaling, EverySourcePixelWeighsTheSame) {
  const ScaleCase& c = GetParam();
  // The full value 255 times the output pixels per source pixel. For 720x400 in 1280x960 that is
  // 255 * 1228800 / 288000 = 1088.
  const double expected = 255.0 * c.output_w * c.output_h / (double{1} * c.source_w * c.source_h);
  std::vector<uint32_t> source(static_cast<size_t>(c.source_w * c.source_h), 0);
  std::vector<uint32_t> out(static_cast<size_t>(c.output_w * c.output_h), 0);
  // Steps of 7 and 13 keep the run short and still meet every alignment of source to output: 720
  // to 1280 repeats every 9 columns, and 13 shares no factor with 9.
  for (int y = 0; y < c.source_h; y += 7) {
    for (int x = 0; x < c.source_w; x += 13) {
      uint32_t& lone = source[static_cast<size_t>(y * c.source_w + x)];
      // Only the low byte is lit, because the sum below reads just that byte.
      lone = 0x0000FF;
      const PixelRect reach = scaler.output_rect({x, y, 1, 1});
      scaler.scale(source.data(), reach, out.data(), c.output_w);
      lone = 0;
      // Around the reach, one pixel more each way: nothing may fall outside it.
      double sum = 0;
      // Clamped to the output, since the reach of a pixel at the edge has no neighbour on that
      // side.
      for (int oy = std::max(0, reach.y - 1); oy < std::min(c.output_h, reach.y + reach.h + 1);
           ++oy) {
        for (int ox = std::max(0, reach.x - 1); ox < std::min(c.output_w, reach.x + reach.w + 1);
             ++ox) {
          uint32_t& v = out[static_cast<size_t>(oy * c.output_w + ox)];
          sum += v & 0xFF;
          // The buffer serves all passes, so this pixel's light is cleared as it is counted and
          // cannot enter a later sum.
          v = 0;
        }
      }
      ASSERT_NEAR(sum, expected, expected * 0.03) << "source pixel " << x << ", " << y;
    }
  }
}

// A source pixel changes no output pixel outside output_rect of it.
TEST_P(SharpScaling, ChangeStaysInsideItsOutputRect) {
  const ScaleCase& c = GetParam();
  std::vector<uint32_t> source = random_picture(c.source_w, c.source_h, 7);
  const std::vector<uint32_t> before = scale_whole(scaler, source);
  const PixelRect changed{c.source_w / 3, c.source_h / 2, 2, 1};
  for (int x = changed.x; x < changed.x + changed.w; ++x) {
    // Flipping the top bit moves each channel by 128 whatever its random value, enough to show
    // after blending.
    source[static_cast<size_t>(changed.y * c.source_w + x)] ^= 0x808080;
  }
  const std::vector<uint32_t> after = scale_whole(scaler, source);
  const PixelRect reach = scaler.output_rect(changed);
  int inside = 0;
  for (int y = 0; y < c.output_h; ++y) {
    for (int x = 0; x < c.output_w; ++x) {
      const size_t at = static_cast<size_t>(y * c.output_w + x);
      const bool in =
          x >= reach.x && x < reach.x + reach.w && y >= reach.y && y < reach.y + reach.h;
      if (before[at] != after[at]) {
        ASSERT_TRUE(in) << "output pixel " << x << ", " << y << " changed outside";
        ++inside;
      }
    }
  }
  // Without this the test would also pass if the scaler ignored the source.
  EXPECT_GT(inside, 0);
}

// Scaling part of the output gives exactly what scaling all of it gives there.
TEST_P(SharpScaling, PartEqualsWhole) {
  const ScaleCase& c = GetParam();
  const std::vector<uint32_t> source = random_picture(c.source_w, c.source_h, 11);
  const std::vector<uint32_t> whole = scale_whole(scaler, source);
  std::vector<uint32_t> part(whole.size(), 0);
  // Starts away from the origin in both directions, so that a wrong offset shows: {320, 192, 426,
  // 480} in 1280x960. The part is written at its place in a full-size buffer, which lets one index
  // serve both pictures.
  const PixelRect area{c.output_w / 4, c.output_h / 5, c.output_w / 3, c.output_h / 2};
  scaler.scale(source.data(), area, part.data(), c.output_w);
  for (int y = area.y; y < area.y + area.h; ++y) {
    for (int x = area.x; x < area.x + area.w; ++x) {
      const size_t at = static_cast<size_t>(y * c.output_w + x);
      ASSERT_EQ(part[at], whole[at]) << x << ", " << y;
    }
  }
}

// The cases mix the two directions: 720x400 in 640x480 shrinks the width while the height grows,
// 720x540 keeps the width and stretches only the height, and graphics_at_2x is whole in both.
INSTANTIATE_TEST_SUITE_P(Sizes, SharpScaling,
                         testing::Values(ScaleCase{"text_in_1280x960", 720, 400, 1280, 960},
                                         ScaleCase{"text_in_800x600", 720, 400, 800, 600},
                                         ScaleCase{"text_in_720x540", 720, 400, 720, 540},
                                         ScaleCase{"graphics_in_800x600", 640, 480, 800, 600},
                                         ScaleCase{"graphics_at_2x", 640, 480, 1280, 960},
                                         ScaleCase{"text_in_640x480", 720, 400, 640, 480}),
                         testing_support::CaseName());

struct WholeCase {
  const char* name;
  int source_w, source_h, scale;
  friend std::ostream& operator<<(std::ostream& os, const WholeCase& c) { return os << c.name; }
};

class WholeScale : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeScale, PixelExact) {
  const WholeCase& c = GetParam();
  SharpScaler scaler;
  scaler.configure(c.source_w, c.source_h, c.source_w * c.scale, c.source_h * c.scale);
  const std::vector<uint32_t> source = random_picture(c.source_w, c.source_h, 3);
  const std::vector<uint32_t> out = scale_whole(scaler, source);
  for (int y = 0; y < scaler.output_h(); ++y) {
    for (int x = 0; x < scaler.output_w(); ++x) {
      // Integer division finds the source pixel: at scale 3, output columns 3, 4 and 5 all show
      // source column 1, unblended.
      ASSERT_EQ(out[static_cast<size_t>(y * scaler.output_w() + x)],
                source[static_cast<size_t>((y / c.scale) * c.source_w + x / c.scale)])
          << x << ", " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, WholeScale,
                         testing::Values(WholeCase{"graphics_1x", 640, 480, 1},
                                         WholeCase{"graphics_2x", 640, 480, 2},
                                         WholeCase{"low_res_3x", 320, 200, 3}),
                         testing_support::CaseName());

// One pixel at scale 1 leaves only the packing to see. With shifts 0, 8 and 16 the source's high
// byte 0x12 lands in the lowest bits, 0x34 stays in the middle and 0x56 goes to the top.
TEST(SharpScalingPacking, ChannelsGoWhereTheWindowWantsThem) {
  SharpScaler scaler;
  scaler.configure(1, 1, 1, 1);
  const uint32_t source = 0x123456;
  uint32_t out = 0;
  scaler.scale(&source, {0, 0, 1, 1}, &out, 1, vpc::PixelPacking{0, 8, 16});
  EXPECT_EQ(out, 0x563412u);
}

// The crt look.

std::vector<uint32_t> crt_whole(CrtScaler& s, const std::vector<uint32_t>& source, int source_w,
                                int source_h) {
  s.update_source(source.data(), {0, 0, source_w, source_h});
  std::vector<uint32_t> out(static_cast<size_t>(s.output_w() * s.output_h()));
  s.scale({0, 0, s.output_w(), s.output_h()}, out.data(), s.output_w());
  return out;
}

// The mean of one channel of output row y.
double row_mean(const std::vector<uint32_t>& out, int w, int y) {
  double sum = 0;
  for (int x = 0; x < w; ++x) {
    sum += out[static_cast<size_t>(y * w + x)] & 0xFF;
  }
  return sum / w;
}

class CrtLook : public testing::TestWithParam<ScaleCase> {};

// Changes redrawn in their output rectangles alone give what drawing everything again gives:
// the reach of a change (the softening, the glow, the beams of the lines around) is all in.
TEST_P(CrtLook, ChangesRedrawnInTheirReachEqualTheWhole) {
  const ScaleCase& c = GetParam();
  CrtScaler scaler;
  scaler.configure(c.source_w, c.source_h, c.output_w, c.output_h);
  std::vector<uint32_t> source = random_picture(c.source_w, c.source_h, 5);
  std::vector<uint32_t> drawn = crt_whole(scaler, source, c.source_w, c.source_h);
  std::mt19937 random(9);
  std::vector<PixelRect> changes;
  for (int i = 0; i < 6; ++i) {
    const int w = 1 + static_cast<int>(random() % 9);
    const int h = 1 + static_cast<int>(random() % 5);
    changes.push_back(PixelRect{static_cast<int>(random() % (c.source_w - w)),
                                static_cast<int>(random() % (c.source_h - h)), w, h});
  }
  changes.push_back(PixelRect{0, 0, 3, 2});  // at the picture's corners
  changes.push_back(PixelRect{c.source_w - 2, c.source_h - 1, 2, 1});
  for (const PixelRect& r : changes) {
    for (int y = r.y; y < r.y + r.h; ++y) {
      for (int x = r.x; x < r.x + r.w; ++x) {
        source[static_cast<size_t>(y * c.source_w + x)] = random() & 0xFFFFFFu;
      }
    }
  }
  for (const PixelRect& r : changes) {
    scaler.update_source(source.data(), r);
  }
  for (const PixelRect& r : changes) {
    scaler.scale(scaler.output_rect(r), drawn.data(), c.output_w);
  }
  CrtScaler fresh;
  fresh.configure(c.source_w, c.source_h, c.output_w, c.output_h);
  const std::vector<uint32_t> whole = crt_whole(fresh, source, c.source_w, c.source_h);
  for (size_t i = 0; i < whole.size(); ++i) {
    ASSERT_EQ(drawn[i], whole[i]) << "output pixel " << i % c.output_w << ", " << i / c.output_w;
  }
}

// A lone line of grey gives the same light at every phase of the enlargement, and about as
// much as sharp: no row of text comes out heavier than another.
TEST_P(CrtLook, EveryLineGivesTheSameLight) {
  const ScaleCase& c = GetParam();
  CrtScaler scaler;
  scaler.configure(c.source_w, c.source_h, c.output_w, c.output_h);
  const double sharp =
      0xAA * static_cast<double>(c.output_h) / c.source_h;  // a column's light, sharp
  // Twelve lines in a row: every phase of the enlargements tested.
  for (int line = c.source_h / 2; line < c.source_h / 2 + 12; ++line) {
    std::vector<uint32_t> source(static_cast<size_t>(c.source_w * c.source_h), 0);
    std::fill_n(source.begin() + line * c.source_w, c.source_w, 0xAAAAAAu);
    scaler.update_source(source.data(), {0, line - 1, c.source_w, 3});
    std::vector<uint32_t> out(static_cast<size_t>(c.output_w * c.output_h), 0);
    const PixelRect reach = scaler.output_rect({0, line, c.source_w, 1});
    scaler.scale(reach, out.data(), c.output_w);
    double column = 0;
    for (int y = reach.y; y < reach.y + reach.h; ++y) {
      column += row_mean(out, c.output_w, y);
    }
    // The glow adds a little: at most its weight times the line's brightness squared.
    ASSERT_GT(column, sharp * 0.97) << "line " << line;
    ASSERT_LT(column, sharp * 1.15) << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CrtLook,
                         testing::Values(ScaleCase{"text_in_1280x960", 720, 400, 1280, 960},
                                         ScaleCase{"text_in_800x600", 720, 400, 800, 600},
                                         ScaleCase{"graphics_at_2x", 640, 480, 1280, 960},
                                         ScaleCase{"graphics_in_1600x1200", 640, 480, 1600, 1200},
                                         ScaleCase{"graphics_in_640x480", 640, 480, 640, 480}),
                         testing_support::CaseName());

TEST(CrtScanlines, FadeOutBetweenTwoAndAHalfAndOneAndAHalfPixelsALine) {
  EXPECT_EQ(CrtScaler::scanline_strength(1.0), 0.0);
  EXPECT_EQ(CrtScaler::scanline_strength(1.5), 0.0);
  EXPECT_NEAR(CrtScaler::scanline_strength(2.0), 0.5, 1e-9);
  EXPECT_EQ(CrtScaler::scanline_strength(2.5), 1.0);
  EXPECT_EQ(CrtScaler::scanline_strength(4.0), 1.0);
  EXPECT_LT(CrtScaler::scanline_strength(1.9), CrtScaler::scanline_strength(2.1));
}

// An even grey picture: rows bright at the lines' centres and dark between, repeating at the
// enlarged line pitch; where a line has too few pixels for that, every row alike.
TEST(CrtScanlines, RepeatAtTheLinePitchOrFadeWhereTooSmall) {
  struct Size {
    int source_h, output_h;
    int period_rows;  // rows in which the pattern repeats (0: no pattern)
    double contrast;  // brightest row over darkest, at least (at most, without a pattern)
  };
  for (const Size& size : {Size{400, 960, 12, 1.4}, Size{480, 1440, 3, 1.5},
                           Size{350, 1400, 4, 1.5}, Size{480, 600, 0, 1.01}}) {
    CrtScaler scaler;
    scaler.configure(64, size.source_h, 64, size.output_h);
    const std::vector<uint32_t> source(static_cast<size_t>(64 * size.source_h), 0x808080u);
    const std::vector<uint32_t> out = crt_whole(scaler, source, 64, size.source_h);
    double low = 255;
    double high = 0;
    for (int y = size.output_h / 4; y < size.output_h * 3 / 4; ++y) {
      const double mean = row_mean(out, 64, y);
      low = std::min(low, mean);
      high = std::max(high, mean);
      if (size.period_rows > 0) {
        ASSERT_NEAR(mean, row_mean(out, 64, y + size.period_rows), 1.0)
            << size.source_h << " lines in " << size.output_h << ", row " << y;
      }
    }
    if (size.period_rows > 0) {
      EXPECT_GT(high / low, size.contrast) << size.source_h << " lines in " << size.output_h;
    } else {
      EXPECT_LT(high / low, size.contrast) << size.source_h << " lines in " << size.output_h;
    }
  }
}

// A bright line's beam is wider: between two lines of white the gap is less deep than between
// two of dark grey.
TEST(CrtScanlines, BrightLinesBloomWider) {
  auto gap_over_core = [](uint32_t grey) {
    CrtScaler scaler;
    scaler.configure(16, 100, 16, 400);  // 4 rows a line: rows 1 and 2 the core, 0 and 3 the gap
    const std::vector<uint32_t> source(16 * 100, grey);
    const std::vector<uint32_t> out = crt_whole(scaler, source, 16, 100);
    return row_mean(out, 16, 200) / row_mean(out, 16, 201);
  };
  const double white = gap_over_core(0xFFFFFF);
  const double dark = gap_over_core(0x404040);
  EXPECT_GT(white, dark + 0.1) << "white " << white << ", dark " << dark;
  EXPECT_LT(dark, 0.6);
}

// Whole crt redraws of a random picture pinned to the pixels the look was first drawn with (a
// 64-bit FNV-1a of the output): a faster way of drawing it must not move one channel of one
// pixel. The sizes: the menu and the run in the usual window, the menu at twice that, one at
// 1:1, one smaller than the source and one odd size, one with the channels packed the other way.
struct PinnedCase {
  const char* name;
  int source_w, source_h, output_w, output_h;
  vpc::PixelPacking packing;
  uint64_t hash;
  friend std::ostream& operator<<(std::ostream& os, const PinnedCase& c) { return os << c.name; }
};

class CrtPinned : public testing::TestWithParam<PinnedCase> {};

TEST_P(CrtPinned, WholeRedrawIsThePictureItAlwaysWas) {
  const PinnedCase& c = GetParam();
  CrtScaler scaler;
  scaler.configure(c.source_w, c.source_h, c.output_w, c.output_h);
  const std::vector<uint32_t> source = random_picture(c.source_w, c.source_h, 38);
  scaler.update_source(source.data(), {0, 0, c.source_w, c.source_h});
  std::vector<uint32_t> out(static_cast<size_t>(c.output_w * c.output_h));
  scaler.scale({0, 0, c.output_w, c.output_h}, out.data(), c.output_w, c.packing);
  uint64_t hash = 0xcbf29ce484222325u;
  for (const uint32_t v : out) {
    for (int byte = 0; byte < 4; ++byte) {
      hash = (hash ^ ((v >> (8 * byte)) & 0xFFu)) * 0x100000001b3u;
    }
  }
  EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
}

constexpr vpc::PixelPacking RGB{16, 8, 0};
constexpr vpc::PixelPacking BGR{0, 8, 16};

INSTANTIATE_TEST_SUITE_P(
    Sizes, CrtPinned,
    testing::Values(
        PinnedCase{"text_in_1280x960", 720, 400, 1280, 960, RGB, 0x806f937aa8fe3634u},
        PinnedCase{"graphics_in_1280x960", 640, 480, 1280, 960, RGB, 0x501ec7aab5e991c9u},
        PinnedCase{"text_in_2560x1920", 720, 400, 2560, 1920, RGB, 0x1430d74b993105b1u},
        PinnedCase{"graphics_at_1x", 640, 480, 640, 480, RGB, 0x2377a03a16fb6f9du},
        PinnedCase{"text_smaller", 720, 400, 400, 300, RGB, 0x1e9dcf4083eec271u},
        PinnedCase{"graphics_odd_size", 640, 480, 1001, 751, RGB, 0x5ffa09cc9b605775u},
        PinnedCase{"text_in_800x600_bgr", 720, 400, 800, 600, BGR, 0x964b8f3ea64004beu}),
    testing_support::CaseName());

}  // namespace
