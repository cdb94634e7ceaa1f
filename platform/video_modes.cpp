#include "platform/video_modes.h"

namespace vpc {

namespace {

constexpr uint8_t COLOR_TEXT_ADAPTERS = ADAPTER_VGA | ADAPTER_EGA | ADAPTER_CGA | ADAPTER_NONE;
constexpr uint8_t CGA_GRAPHICS_ADAPTERS = ADAPTER_VGA | ADAPTER_EGA | ADAPTER_CGA;
constexpr uint8_t MONO_TEXT_ADAPTERS =
    ADAPTER_VGA | ADAPTER_EGA | ADAPTER_MDA | ADAPTER_HERCULES | ADAPTER_NONE;
constexpr uint8_t EGA_GRAPHICS_ADAPTERS = ADAPTER_VGA | ADAPTER_EGA;
constexpr uint8_t REFUSED = 0;

using P = PaletteKind;
using K = ModeKind;

// Text modes are shown as a VGA shows them: 9 x 16 dot cells, 720 x 400 dots for the whole grid
// (40-column modes doubled horizontally). Modes 9 to 12 belong to adapters that this machine
// never has, so no adapter accepts them. Mode 16 has the full 16 colours of a 256 KB adapter.
constexpr VideoMode VIDEO_MODES[] = {
    // number, kind, width_px, height_px, colors, text_columns, text_rows, cell_width_px,
    // cell_height_px, palette, adapters
    {0, K::text, 0, 0, 16, 40, 25, 9, 16, P::standard16, COLOR_TEXT_ADAPTERS},
    {1, K::text, 0, 0, 16, 40, 25, 9, 16, P::standard16, COLOR_TEXT_ADAPTERS},
    {2, K::text, 0, 0, 16, 80, 25, 9, 16, P::standard16, COLOR_TEXT_ADAPTERS},
    {3, K::text, 0, 0, 16, 80, 25, 9, 16, P::standard16, COLOR_TEXT_ADAPTERS},
    {4, K::graphics, 320, 200, 4, 40, 25, 8, 8, P::cga4, CGA_GRAPHICS_ADAPTERS},
    {5, K::graphics, 320, 200, 4, 40, 25, 8, 8, P::grey4, CGA_GRAPHICS_ADAPTERS},
    {6, K::graphics, 640, 200, 2, 80, 25, 8, 8, P::mono2, CGA_GRAPHICS_ADAPTERS},
    {7, K::mono_text, 0, 0, 16, 80, 25, 9, 16, P::mono_text, MONO_TEXT_ADAPTERS},
    {8, K::mono_graphics, 720, 348, 2, 80, 25, 8, 14, P::mono2, ADAPTER_HERCULES},
    {9, K::refused, 0, 0, 0, 0, 0, 0, 0, P::standard16, REFUSED},
    {10, K::refused, 0, 0, 0, 0, 0, 0, 0, P::standard16, REFUSED},
    {11, K::refused, 0, 0, 0, 0, 0, 0, 0, P::standard16, REFUSED},
    {12, K::refused, 0, 0, 0, 0, 0, 0, 0, P::standard16, REFUSED},
    {13, K::graphics, 320, 200, 16, 40, 25, 8, 8, P::standard16, EGA_GRAPHICS_ADAPTERS},
    {14, K::graphics, 640, 200, 16, 80, 25, 8, 8, P::standard16, EGA_GRAPHICS_ADAPTERS},
    {15, K::mono_graphics, 640, 350, 4, 80, 25, 8, 14, P::mono4, EGA_GRAPHICS_ADAPTERS},
    {16, K::graphics, 640, 350, 16, 80, 25, 8, 14, P::standard16, EGA_GRAPHICS_ADAPTERS},
    {17, K::graphics, 640, 480, 2, 80, 30, 8, 16, P::mono2, ADAPTER_VGA},
    {18, K::graphics, 640, 480, 16, 80, 30, 8, 16, P::standard16, ADAPTER_VGA},
};

// Start-up modes of the adapter kinds: colour text, or monochrome text where that is all the
// adapter has.
struct StartupMode {
  AdapterKind kind;
  uint8_t bit;
  int16_t mode;
};
constexpr StartupMode STARTUP_MODES[] = {
    // kind, bit, start-up mode
    {AdapterKind::vga, ADAPTER_VGA, 3},           {AdapterKind::ega, ADAPTER_EGA, 3},
    {AdapterKind::cga, ADAPTER_CGA, 3},           {AdapterKind::mda, ADAPTER_MDA, 7},
    {AdapterKind::hercules, ADAPTER_HERCULES, 7}, {AdapterKind::none, ADAPTER_NONE, 3},
};

const StartupMode* find_kind(AdapterKind kind) {
  for (const StartupMode& entry : STARTUP_MODES) {
    if (entry.kind == kind) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

const VideoMode* find_video_mode(int16_t number) {
  for (const VideoMode& mode : VIDEO_MODES) {
    if (mode.number == number) {
      return &mode;
    }
  }
  return nullptr;
}

bool adapter_accepts(AdapterKind kind, const VideoMode& mode) {
  const StartupMode* entry = find_kind(kind);
  return entry != nullptr && (mode.adapters & entry->bit) != 0;
}

int16_t startup_mode(AdapterKind kind) {
  const StartupMode* entry = find_kind(kind);
  return entry != nullptr ? entry->mode : int16_t{3};
}

}  // namespace vpc
