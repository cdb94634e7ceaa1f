#include "app/state.h"

#include <cmath>

Ball start_balls[MAX_BALLS];
Ball balls[MAX_BALLS];

int16_t ball_count = 1;
int16_t world_x = 20000;
int16_t world_y = 20000;
int16_t world_z = 20000;
int16_t eye_gap = 8000;
int16_t focal_length = 400;
int16_t eye_x = 3000;
int16_t eye_y = 10000;
int16_t origin_x = 320;
int16_t origin_y = 240;
int16_t graphics_mode = 0;
int16_t frame_right = 0;
int16_t frame_bottom = 0;

namespace {

struct StartParameters {
  double x, y, z, vx, vy, vz, ax, ay, az, friction;
};

// Built-in start parameters of the three balls.
constexpr StartParameters DEFAULT_PARAMETERS[MAX_BALLS] = {
    //    x,     y,     z,    vx,  vy,  vz,  ax,  ay, az, friction
    {10000, 10000, 10000, 120, 123, 126, 0, 0, 0, 0},
    {10000, 10000, 10000, 0, 0, 0, -1, -2, 0, 0},
    {8000, 15000, 10, 0, 0, 90, 0, 5, 0, 0},
};

}  // namespace

void load_default_parameters() {
  for (int i = 0; i < MAX_BALLS; ++i) {
    const StartParameters& p = DEFAULT_PARAMETERS[i];
    Ball& b = start_balls[i];
    b.x = p.x;
    b.y = p.y;
    b.z = p.z;
    b.vx = p.vx;
    b.vy = p.vy;
    b.vz = p.vz;
    b.ax = p.ax;
    b.ay = p.ay;
    b.az = p.az;
    b.friction = p.friction;
  }
}

void reset_program_state() {
  for (int i = 0; i < MAX_BALLS; ++i) {
    start_balls[i] = Ball{};
    balls[i] = Ball{};
  }
  ball_count = 1;
  world_x = 20000;
  world_y = 20000;
  world_z = 20000;
  eye_gap = 8000;
  focal_length = 400;
  eye_x = 3000;
  eye_y = 10000;
  origin_x = 320;
  origin_y = 240;
  graphics_mode = 0;
  frame_right = 0;
  frame_bottom = 0;
}

int16_t to_int16(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  // fmod is exact, so this is the low 16 bits of the truncated value for every finite double.
  double low = std::fmod(std::trunc(value), 65536.0);
  if (low < 0) {
    low += 65536.0;
  }
  const auto bits = static_cast<uint16_t>(low);
  return static_cast<int16_t>(bits);
}
