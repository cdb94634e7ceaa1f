// The terminal's colours: which depth a terminal shows, and the nearest colour it has to each of
// the picture's.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "frontends/terminal/terminal_render.h"
#include "frontends/terminal/terminal_render_internal.h"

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

// TERM values of terminals that have only the 8 or 16 named colours.
constexpr std::string_view NAMED_COLOR_TERMS[] = {
    "linux", "ansi",        "cons25",        "vt100", "vt102",
    "vt220", "xterm-color", "xterm-16color", "rxvt",  "rxvt-unicode"};

// The nearest cube level of each channel value, worked out once when compiling.
constexpr std::array<uint8_t, 256> NEAREST_CUBE_LEVEL = [] {
  // Runs from 0 to 255 so that every channel value has an entry. The strict comparison keeps the
  // lower level on a tie: 115 is 20 away from both 95 and 135 and gets 95.
  std::array<uint8_t, 256> nearest{};
  for (int value = 0; value < 256; ++value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      const int d = CUBE_LEVELS[i] > value ? CUBE_LEVELS[i] - value : value - CUBE_LEVELS[i];
      const int d_best =
          CUBE_LEVELS[best] > value ? CUBE_LEVELS[best] - value : value - CUBE_LEVELS[best];
      if (d < d_best) {
        best = i;
      }
    }
    nearest[static_cast<size_t>(value)] = static_cast<uint8_t>(best);
  }
  return nearest;
}();

int nearest_cube_level(int value) {
  return NEAREST_CUBE_LEVEL[static_cast<size_t>(value)];
}

// Squared distance is enough to rank colours and needs no root; with channels of 0 to 255 it stays
// below 200,000.
int distance2(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

}  // namespace

// Finds the best cube colour and the best grey, then takes the closer. For 0x808080 the cube
// offers 135 per channel (distance 147) and the ramp offers 128 exactly, so the result is 244.
int indexed256(uint32_t rgb) {
  const int r = channel(rgb, 16);
  const int g = channel(rgb, 8);
  const int b = channel(rgb, 0);
  const int cr = nearest_cube_level(r);
  const int cg = nearest_cube_level(g);
  const int cb = nearest_cube_level(b);
  const int cube_distance = distance2(r, g, b, CUBE_LEVELS[cr], CUBE_LEVELS[cg], CUBE_LEVELS[cb]);
  // Adding half a step rounds to the nearest grey. White gives (255 - 8 + 5) / 10 = 25, past the
  // ramp's end, and is clamped to 23.
  const int grey_step =
      std::clamp(((r + g + b) / 3 - GREY_FIRST_LEVEL + GREY_LEVEL_STEP / 2) / GREY_LEVEL_STEP, 0,
                 GREY_STEPS - 1);
  const int grey = GREY_FIRST_LEVEL + grey_step * GREY_LEVEL_STEP;
  // A tie goes to the cube.
  if (distance2(r, g, b, grey, grey, grey) < cube_distance) {
    return GREY_FIRST_INDEX + grey_step;
  }
  // Red weighs 36, green 6, blue 1: 0xFF8700 has levels 5, 2 and 0, so 16 + 180 + 12 = 208.
  return CUBE_FIRST_INDEX + cr * 36 + cg * 6 + cb;
}

// Looks only at the first `count` named colours; of equally near ones the lowest index wins.
int nearest_named(uint32_t rgb, int count) {
  int best = 0;
  int best_distance = 0;
  for (int i = 0; i < count; ++i) {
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

// The reverse of indexed256, for indices from 16 up: a lower one would make the cube subscripts
// negative. 208 gives 192, split into 5, 2 and 0, hence 0xFF8700.
uint32_t indexed256_rgb(int index) {
  if (index >= GREY_FIRST_INDEX) {
    const auto level =
        static_cast<uint32_t>(GREY_FIRST_LEVEL + (index - GREY_FIRST_INDEX) * GREY_LEVEL_STEP);
    return level << 16 | level << 8 | level;
  }
  const int cube = index - CUBE_FIRST_INDEX;
  return static_cast<uint32_t>(CUBE_LEVELS[cube / 36]) << 16 |
         static_cast<uint32_t>(CUBE_LEVELS[cube / 6 % 6]) << 8 |
         static_cast<uint32_t>(CUBE_LEVELS[cube % 6]);
}

// The result is compared with the colour last set and then goes through append_color, which
// matches it again. A palette colour must therefore map to itself, or the code sent would differ
// from the colour remembered.
uint32_t shown_color(uint32_t rgb, const RenderOptions& options, bool background) {
  // These two are markers that callers test for, so they must not be matched to a palette entry.
  if (rgb == DEFAULT_COLOR || rgb == ANY_COLOR) {
    return rgb;
  }
  // Comes before the depth, as in append_color, so it holds even when truecolor was chosen.
  if (options.linux_console && background) {
    return NAMED_COLORS[nearest_named(rgb, NORMAL_NAMED_COLORS)];
  }
  switch (options.depth) {
    case ColorDepth::indexed256:
      return indexed256_rgb(indexed256(rgb));
    case ColorDepth::indexed16:
      return NAMED_COLORS[nearest_named(rgb)];
    case ColorDepth::truecolor:
      break;
  }
  return rgb;
}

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

// The user's choice comes first, then COLORTERM, then TERM; an unknown override name falls through
// to the other two.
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
  // Whole names are compared, so "xterm-color" gets 16 colours while "xterm-256color" reaches the
  // default below.
  for (std::string_view named : NAMED_COLOR_TERMS) {
    if (name == named) {
      return ColorDepth::indexed16;
    }
  }
  return ColorDepth::indexed256;
}

}  // namespace vpc::term
