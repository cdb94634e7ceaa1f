// The simulation's sweeps written as plainly as they can be, for the benchmarks that hold the
// program against them: in process (bench_simulation) and as a whole process (plain_sweeps,
// beside the headless runner).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/walls.h"
#include "platform/cpu.h"
#include "platform/machine.h"
#include "render/projection.h"
#include "state/state.h"

namespace bench_support {

// Which start parameters a run uses.
enum class Start : int64_t { defaults = 0, at_rest = 1 };

// The program's state for a run of count balls from the built-in defaults, or from the same
// positions at rest (inside the box, still: no bounce, so no tone); graphics mode 18.
inline void prepare(int16_t count, Start start) {
  vpc::reset_machine(vpc::AdapterKind::vga);
  reset_program_state();
  graphics_mode = 18;
  frame_right = 638;
  frame_bottom = 478;
  load_default_parameters();
  if (start == Start::at_rest) {
    for (Ball& b : start_balls) {
      b.vx = b.vy = b.vz = 0;
      b.ax = b.ay = b.az = 0;
    }
  }
  ball_count = count;
}

// The same sweeps as plainly as they can be written: the motion step, friction, the six walls
// with the same formulas and the same busy loops for their tones, the projection and the depth
// marks, into a bare 640 x 480 buffer. No box, no ports, no virtual PC.
struct PlainBall {
  double pos[3], vel[3], acc[3], friction, screen_x, screen_y;
};

inline void plain_bounce_low(double pos, double vel, double acc, double& next_pos,
                             double& next_vel) {
  if (acc == 0.0) {
    next_pos = 1.0 + (-1.0 * next_pos);
    next_vel = -next_vel;
    return;
  }
  double disc = (vel * vel) - ((2.0 * acc) * (pos - 1.0));
  disc = disc < MIN_DISCRIMINANT ? MIN_DISCRIMINANT : disc;
  next_vel = std::sqrt(disc);
  const double rest = 1.0 - std::fabs((next_vel + vel) / acc);
  next_pos = 1.0 + ((next_vel * rest) + ((acc * 0.5) * std::pow(rest, 2)));
  next_pos = next_pos < 1.0 ? 1.0 : next_pos;
  next_vel = next_vel + (acc * rest);
}

inline void plain_bounce_high(double pos, double vel, double acc, double& next_pos,
                              double& next_vel, double wall) {
  if (acc == 0.0) {
    next_pos = wall - (next_pos - wall);
    next_vel = -next_vel;
    return;
  }
  double disc = (vel * vel) + ((2.0 * acc) * (wall - pos));
  disc = disc < MIN_DISCRIMINANT ? MIN_DISCRIMINANT : disc;
  next_vel = std::sqrt(disc);
  const double rest = 1.0 - std::fabs((next_vel - vel) / acc);
  next_pos = wall - ((next_vel * rest) - ((acc * 0.5) * std::pow(rest, 2)));
  next_pos = next_pos > wall ? wall : next_pos;
  next_vel = -(next_vel - (acc * rest));
}

// Returns the sweeps' final positions, for the check that both versions agree.
inline std::vector<double> plain_run(int16_t count, int64_t sweeps, std::vector<uint8_t>& frame) {
  // Low wall tones, high wall tones, per axis (x, y, z); the front wall's chime is two tones.
  constexpr int16_t LOW_TONES[3][2] = {{10000, 0}, {10000, 0}, {5000, 5000}};
  constexpr int16_t HIGH_TONES[3] = {10000, 10000, 10000};
  constexpr double DEPTH_BELOW_Z[5] = {9000, 7000, 5000, 2000, 1000};
  constexpr double DEPTH_COLUMN[5] = {1, 0, 1, -1, -1};
  constexpr double DEPTH_ROW[5] = {0, 1, 1, 0, 1};
  PlainBall ball[MAX_BALLS];
  for (int i = 0; i < MAX_BALLS; ++i) {
    const Ball& s = start_balls[i];
    ball[i] = {{s.x, s.y, s.z}, {s.vx, s.vy, s.vz}, {s.ax, s.ay, s.az}, s.friction, 0, 0};
  }
  set_simulation_view();
  const double wall[3] = {static_cast<double>(world_x), static_cast<double>(world_y),
                          static_cast<double>(world_z)};
  const double focal = focal_length, depth_offset = focal_length + eye_gap;
  const double view_x = eye_x, view_y = eye_y;
  const int origin_x_px = origin_x, origin_y_px = origin_y;
  auto plot = [&frame, origin_x_px, origin_y_px](double x, double y) {
    const int px = origin_x_px + to_int16(x), py = origin_y_px + to_int16(y);
    if (px >= 0 && px < 640 && py >= 0 && py < 480) {
      frame[static_cast<size_t>(py) * 640 + static_cast<size_t>(px)] = 14;
    }
  };
  for (int64_t sweep = 0; sweep < sweeps; ++sweep) {
    for (int i = count - 1; i >= 0; --i) {
      PlainBall& b = ball[i];
      double next_pos[3], next_vel[3];
      for (int a = 0; a < 3; ++a) {
        next_pos[a] = (b.pos[a] + b.vel[a]) + (b.acc[a] * 0.5);
        next_vel[a] = b.vel[a] + b.acc[a];
        next_vel[a] = next_vel[a] - (next_vel[a] * b.friction);
      }
      for (int a = 0; a < 3; ++a) {
        if (next_pos[a] > wall[a]) {
          plain_bounce_high(b.pos[a], b.vel[a], b.acc[a], next_pos[a], next_vel[a], wall[a]);
          vpc::count_down_passes(HIGH_TONES[a]);
        }
        if (next_pos[a] < 1.0) {
          plain_bounce_low(b.pos[a], b.vel[a], b.acc[a], next_pos[a], next_vel[a]);
          vpc::count_down_passes(LOW_TONES[a][0]);
          vpc::count_down_passes(LOW_TONES[a][1]);
        }
      }
      for (int a = 0; a < 3; ++a) {
        b.pos[a] = next_pos[a];
        b.vel[a] = next_vel[a];
      }
      const double divisor = to_int16(b.pos[2] + depth_offset);
      b.screen_y = ((b.pos[1] - view_y) / divisor) * focal;
      b.screen_x = ((b.pos[0] - view_x) / divisor) * focal;
      plot(b.screen_x, b.screen_y);
      for (int m = 0; m < 5; ++m) {
        if (b.pos[2] < DEPTH_BELOW_Z[m]) {
          plot(b.screen_x + DEPTH_COLUMN[m], b.screen_y + DEPTH_ROW[m]);
        }
      }
    }
  }
  std::vector<double> result;
  for (const PlainBall& b : ball) {
    result.insert(result.end(), {b.pos[0], b.pos[1], b.pos[2]});
  }
  return result;
}

}  // namespace bench_support
