#include "state/state.h"

#include <cmath>

namespace {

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

namespace {

// Values of the world and view settings at process start. The view presets overwrite all of
// them before anything is projected or drawn; the graphics mode and the frame are found at
// start-up. Sizes and the eye in world units, the origin in screen pixels.
struct InitialValue {
  int16_t* variable;
  int16_t value;
};
// clang-format off
constexpr InitialValue INITIAL_VALUES[] = {
    // variable,      value at process start
    {&ball_count,     1},
    {&world_x,        20000},
    {&world_y,        20000},
    {&world_z,        20000},
    {&eye_gap,        8000},
    {&focal_length,   400},
    {&eye_x,          3000},
    {&eye_y,          10000},
    {&origin_x,       320},
    {&origin_y,       240},
    {&graphics_mode,  0},
    {&frame_right,    0},
    {&frame_bottom,   0},
};
// clang-format on

// A variable's value at process start, from the table, at compile time: the variables below are
// constant-initialised, so no code runs before main to set them.
consteval int16_t initial(const int16_t* variable) {
  for (const InitialValue& row : INITIAL_VALUES) {
    if (row.variable == variable) {
      return row.value;
    }
  }
  throw "a variable without a row in INITIAL_VALUES";
}

}  // namespace

constinit Ball start_balls[MAX_BALLS]{};
constinit Ball balls[MAX_BALLS]{};

constinit int16_t ball_count = initial(&ball_count);
constinit int16_t world_x = initial(&world_x), world_y = initial(&world_y),
                  world_z = initial(&world_z);
constinit int16_t eye_gap = initial(&eye_gap), focal_length = initial(&focal_length),
                  eye_x = initial(&eye_x), eye_y = initial(&eye_y);
constinit int16_t origin_x = initial(&origin_x), origin_y = initial(&origin_y);
constinit int16_t graphics_mode = initial(&graphics_mode), frame_right = initial(&frame_right),
                  frame_bottom = initial(&frame_bottom);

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
  for (const InitialValue& initial : INITIAL_VALUES) {
    *initial.variable = initial.value;
  }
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
