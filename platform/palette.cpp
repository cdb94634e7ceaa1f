#include "platform/palette.h"

namespace vpc {

namespace {

// The standard 16-colour palette of a colour PC display, index by index.
constexpr std::array<uint32_t, 16> STANDARD_RGB = {
    // 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey
    0x000000,
    0x0000AA,
    0x00AA00,
    0x00AAAA,
    0xAA0000,
    0xAA00AA,
    0xAA5500,
    0xAAAAAA,
    // 8 dark grey, 9 light blue, 10 light green, 11 light cyan, 12 light red, 13 light magenta,
    // 14 yellow, 15 bright white
    0x555555,
    0x5555FF,
    0x55FF55,
    0x55FFFF,
    0xFF5555,
    0xFF55FF,
    0xFFFF55,
    0xFFFFFF,
};

// Monochrome text: 0 black, 1 to 7 normal, 8 dim, 9 to 15 bright. A background colour other
// than black shows as normal (reverse video).
constexpr std::array<uint32_t, 16> MONO_TEXT_RGB = {
    0x000000, 0xAAAAAA, 0xAAAAAA, 0xAAAAAA, 0xAAAAAA, 0xAAAAAA, 0xAAAAAA, 0xAAAAAA,
    0x555555, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Two-colour graphics: 0 black, 1 bright white (values above 1 never occur).
constexpr std::array<uint32_t, 16> MONO2_RGB = {
    0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Four-colour graphics, high-intensity cyan palette: black, light cyan, light magenta, white.
constexpr std::array<uint32_t, 16> CGA4_RGB = {
    0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Four greys, as the colour-burst-off mode shows on a monochrome-compatible monitor.
constexpr std::array<uint32_t, 16> GREY4_RGB = {
    0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Monochrome graphics: black, normal, blinking (shown steady, normal), bright.
constexpr std::array<uint32_t, 16> MONO4_RGB = {
    0x000000, 0xAAAAAA, 0xAAAAAA, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

constexpr uint32_t COMPONENT_6BIT_MASK = 0x3F;

// A 6-bit DAC component (0 to 63) as 8 bits, 63 giving 255.
uint32_t widen_component(uint32_t six_bit) {
  return (six_bit << 2) | (six_bit >> 4);
}

}  // namespace

const std::array<uint32_t, 16>& palette_colors(PaletteKind kind) {
  switch (kind) {
    case PaletteKind::standard16:
      return STANDARD_RGB;
    case PaletteKind::mono_text:
      return MONO_TEXT_RGB;
    case PaletteKind::mono2:
      return MONO2_RGB;
    case PaletteKind::cga4:
      return CGA4_RGB;
    case PaletteKind::grey4:
      return GREY4_RGB;
    case PaletteKind::mono4:
      return MONO4_RGB;
  }
  return STANDARD_RGB;
}

uint32_t background_rgb(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  const uint32_t red = widen_component(bits & COMPONENT_6BIT_MASK);
  const uint32_t green = widen_component((bits >> 8) & COMPONENT_6BIT_MASK);
  const uint32_t blue = widen_component((bits >> 16) & COMPONENT_6BIT_MASK);
  return (red << 16) | (green << 8) | blue;
}

uint32_t grey_of(uint32_t rgb) {
  // Brightness weights of the television standard, in thousandths.
  const uint32_t red = (rgb >> 16) & 0xFF;
  const uint32_t green = (rgb >> 8) & 0xFF;
  const uint32_t blue = rgb & 0xFF;
  const uint32_t grey = (299 * red + 587 * green + 114 * blue + 500) / 1000;
  return (grey << 16) | (grey << 8) | grey;
}

}  // namespace vpc
