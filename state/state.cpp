#include "state/state.h"

#include <cmath>

namespace {

// Values of the world and view settings at process start. The view presets overwrite all of
// them before anything is projected or drawn.
constexpr int16_t INITIAL_BALL_COUNT = 1;
constexpr int16_t INITIAL_WORLD_SIZE = 20000;  // world units, each axis
constexpr int16_t INITIAL_EYE_GAP = 8000;      // world units
constexpr int16_t INITIAL_FOCAL_LENGTH = 400;
constexpr int16_t INITIAL_EYE_X = 3000;    // world units
constexpr int16_t INITIAL_EYE_Y = 10000;   // world units
constexpr int16_t INITIAL_ORIGIN_X = 320;  // screen pixels
constexpr int16_t INITIAL_ORIGIN_Y = 240;  // screen pixels

struct StartParameters {
  double x, y, z, vx, vy, vz, ax, ay, az, friction;
};

// Built-in start parameters of the three balls (world units, units per step, units per step per
// step; friction is a fraction).
constexpr StartParameters DEFAULT_PARAMETERS[MAX_BALLS] = {
    //    x,     y,     z,  vx,  vy,  vz, ax, ay, az, friction
    {10000, 10000, 10000, 120, 123, 126, 0, 0, 0, 0},
    {10000, 10000, 10000, 0, 0, 0, -1, -2, 0, 0},
    {8000, 15000, 10, 0, 0, 90, 0, 5, 0, 0},
};

}  // namespace

Ball start_balls[MAX_BALLS];
Ball balls[MAX_BALLS];

int16_t ball_count = INITIAL_BALL_COUNT;
int16_t world_x = INITIAL_WORLD_SIZE;
int16_t world_y = INITIAL_WORLD_SIZE;
int16_t world_z = INITIAL_WORLD_SIZE;
int16_t eye_gap = INITIAL_EYE_GAP;
int16_t focal_length = INITIAL_FOCAL_LENGTH;
int16_t eye_x = INITIAL_EYE_X;
int16_t eye_y = INITIAL_EYE_Y;
int16_t origin_x = INITIAL_ORIGIN_X;
int16_t origin_y = INITIAL_ORIGIN_Y;
int16_t graphics_mode = 0;
int16_t frame_right = 0;
int16_t frame_bottom = 0;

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
  ball_count = INITIAL_BALL_COUNT;
  world_x = INITIAL_WORLD_SIZE;
  world_y = INITIAL_WORLD_SIZE;
  world_z = INITIAL_WORLD_SIZE;
  eye_gap = INITIAL_EYE_GAP;
  focal_length = INITIAL_FOCAL_LENGTH;
  eye_x = INITIAL_EYE_X;
  eye_y = INITIAL_EYE_Y;
  origin_x = INITIAL_ORIGIN_X;
  origin_y = INITIAL_ORIGIN_Y;
  graphics_mode = 0;
  frame_right = 0;
  frame_bottom = 0;
}

int16_t to_int16(double value) {
  // Every double strictly inside +-2^63 truncates exactly into an int64_t, whose low 16 bits are
  // the answer; this covers every value the program meets. NaN fails both tests.
  constexpr double INT64_BOUND = 9223372036854775808.0;  // 2^63
  if (value > -INT64_BOUND && value < INT64_BOUND) {
    return wrap_int16(static_cast<int64_t>(value));
  }
  if (!std::isfinite(value)) {
    return 0;
  }
  // Larger magnitudes are whole numbers, and fmod is exact, so this is still the low 16 bits.
  double low = std::fmod(value, 65536.0);
  if (low < 0) {
    low += 65536.0;
  }
  return wrap_int16(static_cast<int64_t>(low));
}
