// The terminal's colours: which depth a terminal shows, and the nearest colour it has to each of
// the picture's.
#include <algorithm>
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

}  // namespace

// The 16 named colours of a terminal, in SGR order (30 to 37, then the bright 90 to 97), as the
// PC palette has them.
constexpr uint32_t NAMED_COLORS[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                       0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                       0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int indexed256(uint32_t rgb) {
  const int r = channel(rgb, 16);
  const int g = channel(rgb, 8);
  const int b = channel(rgb, 0);
  const int cr = nearest_cube_level(r);
  const int cg = nearest_cube_level(g);
  const int cb = nearest_cube_level(b);
  const int cube_distance = distance2(r, g, b, CUBE_LEVELS[cr], CUBE_LEVELS[cg], CUBE_LEVELS[cb]);
  const int grey_step =
      std::clamp(((r + g + b) / 3 - GREY_FIRST_LEVEL + GREY_LEVEL_STEP / 2) / GREY_LEVEL_STEP, 0,
                 GREY_STEPS - 1);
  const int grey = GREY_FIRST_LEVEL + grey_step * GREY_LEVEL_STEP;
  if (distance2(r, g, b, grey, grey, grey) < cube_distance) {
    return GREY_FIRST_INDEX + grey_step;
  }
  return CUBE_FIRST_INDEX + cr * 36 + cg * 6 + cb;
}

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
  for (std::string_view named : NAMED_COLOR_TERMS) {
    if (name == named) {
      return ColorDepth::indexed16;
    }
  }
  return ColorDepth::indexed256;
}

}  // namespace vpc::term
