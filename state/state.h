// The program's shared state: the ball records, the world and view settings and the
// graphics mode found at start-up. Everything lives for the whole process.
#pragma once

#include <cstdint>

constexpr int16_t MAX_BALLS = 3;

// One ball: eighteen doubles, in the order the original kept them.
struct Ball {
  double x, y, z;                    // position, world units
  double vx, vy, vz;                 // velocity, units per step
  double next_x, next_y, next_z;     // position at the end of the current step
  double next_vx, next_vy, next_vz;  // velocity at the end of the current step
  double ax, ay, az;                 // constant acceleration, units per step per step
  double friction;                   // fraction of the velocity taken away each step
  double screen_x, screen_y;         // projection, pixels from the view origin
};

extern Ball start_balls[MAX_BALLS];  // start parameters
extern Ball balls[MAX_BALLS];        // working records of a run

extern int16_t ball_count;
extern int16_t world_x, world_y, world_z;
extern int16_t eye_gap, focal_length, eye_x, eye_y;
extern int16_t origin_x, origin_y;
extern int16_t graphics_mode, frame_right, frame_bottom;

void load_default_parameters();

// Puts every variable above back to its value at process start (tests only).
void reset_program_state();

// The one truncation of an integer to 16 bits: its low 16 bits, as a 16-bit register kept them.
constexpr int16_t wrap_int16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(value) & 0xFFFFu));
}

// The one conversion of a double to a 16-bit integer: truncation toward zero, keeping the
// low 16 bits of the truncated value, as the original's 16-bit conversions did.
// Defined for every double: NaN and the infinities give 0.
int16_t to_int16(double value);

// The 16-bit signed ball number that every per-ball operation takes.
using BallIndex = int16_t;
