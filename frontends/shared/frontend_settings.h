// What the user asked of the interactive front-ends on the command line: set once before a
// front-end starts, read by the front-end when it opens.
#pragma once

#include "platform/clock.h"

namespace vpc {

// The monitor's picture: 4:3, as 640 x 480 square pixels at scale 1.
constexpr int MONITOR_WIDTH_PX = 640;
constexpr int MONITOR_HEIGHT_PX = 480;

// How the window and the page show the picture: the exact pixels, or as a period monitor showed
// them (scanlines, a soft beam and a glow). Captures are the exact pixels either way.
enum class MonitorLook { sharp, crt };

struct FrontendSettings {
  bool fullscreen = false;
  int window_width_px = 0;  // 0 (with the height 0): the largest whole multiple of the monitor
  int window_height_px = 0;
  bool mute = false;                    // no sound device is opened
  int speed_step = DEFAULT_SPEED_STEP;  // index into SPEED_STEPS
  MonitorLook monitor = MonitorLook::sharp;
};

void set_frontend_settings(const FrontendSettings& settings);
const FrontendSettings& frontend_settings();

}  // namespace vpc
