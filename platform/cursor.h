// The text cursor as a VGA draws it over text modes: an underline at the console cursor's cell,
// on the cell's last two scan lines, in the cell's foreground colour, blinking on and off every
// 16 frames of the adapter's 70 Hz refresh. render_rgb leaves it out, so that screen dumps show
// the text alone; a front-end that shows a monitor draws the mark over the picture while the
// blink is on.
#pragma once

#include <cstdint>

namespace vpc {

constexpr int CURSOR_SCAN_LINES = 2;
constexpr int ADAPTER_REFRESH_HZ = 70;
constexpr int CURSOR_BLINK_FRAMES = 16;  // frames on, then as many off
constexpr int64_t CURSOR_BLINK_HALF_PERIOD_NS =
    int64_t{CURSOR_BLINK_FRAMES} * 1'000'000'000 / ADAPTER_REFRESH_HZ;

// Where the cursor's underline goes, in the pixels of render_rgb's picture.
struct CursorMark {
  bool on_screen = false;  // a text mode, and the console cursor on the grid
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t rgb = 0;  // 0x00RRGGBB, the cell's foreground colour
  friend bool operator==(const CursorMark&, const CursorMark&) = default;
};
CursorMark text_cursor();

// Whether the blink shows the cursor elapsed_ns after the blink started (it starts on).
constexpr bool cursor_blink_on(int64_t elapsed_ns) {
  return elapsed_ns < 0 || (elapsed_ns / CURSOR_BLINK_HALF_PERIOD_NS) % 2 == 0;
}
// When the blink next turns, after elapsed_ns.
constexpr int64_t next_cursor_blink_ns(int64_t elapsed_ns) {
  return elapsed_ns < 0
             ? 0
             : (elapsed_ns / CURSOR_BLINK_HALF_PERIOD_NS + 1) * CURSOR_BLINK_HALF_PERIOD_NS;
}

}  // namespace vpc
