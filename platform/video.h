// The virtual PC's video adapter as its parts share it: the mode, the picture (pixels or text
// cells) and the display and text state that the display services keep between calls
// (display.h). Adapter state and modes: video.cpp; lines and pixels: video_lines.cpp; text:
// video_text.cpp; the picture as a monitor shows it: video_render.cpp.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/video_modes.h"

namespace vpc::video {

// The area changed since a front-end last took it (machine.h, take_screen_damage): pixels in
// graphics modes, cells from 0 in text modes; right and bottom one past the last. Nothing has
// changed while left >= right, which the start values give, so that marking a point is four
// comparisons and no test for emptiness.
struct Damage {
  int left = INT_MAX, top = INT_MAX;
  int right = INT_MIN, bottom = INT_MIN;
  bool whole = false;  // the mode or the colours shown changed
};

struct Adapter {
  AdapterKind kind = AdapterKind::vga;
  int16_t startup = 3;
  const VideoMode* mode = nullptr;
  std::vector<uint8_t> pixels;  // graphics modes: one pixel value each, row after row
  std::vector<uint16_t> cells;  // text modes: packed cells (text_cell.h), row after row
  // Graphics modes: the text written at each text cell (packed, with GRAPHICS_TEXT_WRITTEN),
  // kept beside the pixels it drew so that a front-end that cannot show the pixels finely can
  // show the characters instead.
  std::vector<uint16_t> graphics_text;
  int16_t origin_x = 0, origin_y = 0;      // view origin, screen pixels
  int16_t position_x = 0, position_y = 0;  // current graphics position, offsets from the origin
  uint8_t draw_color = 0;
  uint8_t text_color = 0;
  int32_t background = 0;                 // as last set, 0x00BBGGRR
  int text_row = 1, text_column = 1;      // where write_text goes on
  int cursor_row = 1, cursor_column = 1;  // the console cursor
  uint64_t generation = 0;
  Damage damage;
};

// The one adapter, in its start-up mode even before the machine is first reset. Inline, since
// every pixel of the animation asks for it: after the first call it is one load. The start-up
// is the first call's alone, so it stays out of line wherever the drawing is compiled in.
extern Adapter* cached_adapter;
[[gnu::cold, gnu::noinline]] Adapter& started_adapter();
inline Adapter& adapter() {
  return cached_adapter != nullptr ? *cached_adapter : started_adapter();
}

// Something visible changed.
inline void changed(Adapter& a) {
  ++a.generation;
}

// The area [left, right) x [top, bottom) changed (pixels or cells, as the mode has).
inline void damage_area(Adapter& a, int left, int top, int right, int bottom) {
  Damage& d = a.damage;
  d.left = left < d.left ? left : d.left;
  d.top = top < d.top ? top : d.top;
  d.right = right > d.right ? right : d.right;
  d.bottom = bottom > d.bottom ? bottom : d.bottom;
}

// One pixel or cell changed.
inline void damage_point(Adapter& a, int x, int y) {
  damage_area(a, x, y, x + 1, y + 1);
}

// The whole screen changed, and with the mode or the colours shown, not only its content.
void damage_whole(Adapter& a);

// The whole screen's content changed: every pixel or cell.
void damage_screen(Adapter& a);

// In text modes the console cursor shows in its cell: a move changes the cell it leaves and
// the one it enters.
void damage_cursor_move(Adapter& a, int old_row, int old_column);

// A colour index for the mode: a value above its highest index, or negative, is the highest.
uint8_t clamp_color(const VideoMode& mode, int32_t color);

// A cleared or scrolled-in text cell: a blank in light grey on the background colour
// (video_text.cpp).
uint16_t blank_cell(const Adapter& a);

}  // namespace vpc::video
