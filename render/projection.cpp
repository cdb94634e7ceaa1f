#include "render/projection.h"

#include <cmath>
#include <limits>

#include "state/state.h"

static_assert(std::numeric_limits<double>::is_iec559, "the projection relies on IEEE 754 doubles");

namespace {

// The screen size the simulation's view origin is computed for, whatever mode is in use.
constexpr float ORIGIN_SCREEN_WIDTH = 640.0f;   // pixels
constexpr float ORIGIN_SCREEN_HEIGHT = 480.0f;  // pixels
constexpr float ORIGIN_SHIFT_X = 80.0f;         // pixels

// offset / divisor as IEEE 754 gives it. A divisor of 0 (a depth sum below 1 and above -1, or
// one whose low 16 bits are 0) yields +-infinity, or NaN for 0 / 0, without dividing by zero;
// the drawing's to_int16 turns those into 0, the view origin. Negative divisors and those that
// wrapped from 32768 and up are used as they are: a mirrored or rescaled point, always finite.
double over_depth(double offset, int16_t divisor) {
  if (divisor == 0) {
    if (offset == 0.0 || std::isnan(offset)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    return std::copysign(std::numeric_limits<double>::infinity(), offset);
  }
  return offset / divisor;
}

}  // namespace

void project_ball(BallIndex index) {
  Ball& ball = balls[index];
  // Quirk kept: the depth is truncated to a 16-bit integer before it divides, so depths 0 and
  // 0.9 give the same scale.
  const int16_t divisor = to_int16(ball.z + focal_length + eye_gap);
  const double dx = ball.x - eye_x;
  const double dy = ball.y - eye_y;
  // Divide first, then multiply, as the original did: the roundings differ from the other order.
  ball.screen_y = over_depth(dy, divisor) * focal_length;
  ball.screen_x = over_depth(dx, divisor) * focal_length;
}

void set_instructions_view() {
  // Quirk kept: this 7000-unit world stays in force after the instructions page, until the next
  // run sets its own.
  world_x = 7000;
  world_y = 7000;
  world_z = 7000;
  eye_gap = 2000;
  focal_length = 280;
  eye_x = 1500;
  eye_y = 1500;
  origin_x = 320;
  origin_y = 240;
}

void set_simulation_view() {
  world_x = 20000;
  world_y = 20000;
  world_z = 20000;
  eye_gap = 8000;
  focal_length = 370;
  eye_x = 4000;
  eye_y = 12000;
  // Quirk kept: the view origin comes from a fixed 640 x 480 screen shifted 80 pixels right,
  // whatever mode is in use, computed in single precision as the original did.
  const float across = static_cast<float>(eye_x) / static_cast<float>(world_x);
  const float down = static_cast<float>(eye_y) / static_cast<float>(world_y);
  origin_x = to_int16(static_cast<double>(across * ORIGIN_SCREEN_WIDTH + ORIGIN_SHIFT_X));
  origin_y = to_int16(static_cast<double>(down * ORIGIN_SCREEN_HEIGHT));
}
