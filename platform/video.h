// The virtual PC's video adapter: its mode, its picture (pixels or text cells) and the display
// and text state that the display services keep between calls (display.h).
#pragma once

#include <cstdint>

#include "platform/video_modes.h"

namespace vpc {

// The mode the adapter is in.
const VideoMode& current_video_mode();

// Text attribute of a cell: foreground in the low four bits, background in bits 4 to 6.
constexpr int ATTRIBUTE_BACKGROUND_SHIFT = 4;
constexpr uint16_t CELL_ATTRIBUTE_SHIFT = 8;  // cells are (attribute << 8) | character

}  // namespace vpc
