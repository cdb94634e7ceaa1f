// The per-axis fields of a ball record, so that one table of cases can run on every axis.
#pragma once

#include <array>

#include "state/state.h"

namespace physics_testing {

struct Axis {
  const char* name;
  double Ball::*pos;
  double Ball::*vel;
  double Ball::*acc;
  double Ball::*next_pos;
  double Ball::*next_vel;
  int16_t* world_size;
};

inline const std::array<Axis, 3> AXES = {{
    {"x", &Ball::x, &Ball::vx, &Ball::ax, &Ball::next_x, &Ball::next_vx, &world_x},
    {"y", &Ball::y, &Ball::vy, &Ball::ay, &Ball::next_y, &Ball::next_vy, &world_y},
    {"z", &Ball::z, &Ball::vz, &Ball::az, &Ball::next_z, &Ball::next_vz, &world_z},
}};

// All eighteen fields, for checking that an operation left the others alone.
inline const std::array<double Ball::*, 18> ALL_FIELDS = {
    &Ball::x,      &Ball::y,      &Ball::z,      &Ball::vx,       &Ball::vy,       &Ball::vz,
    &Ball::next_x, &Ball::next_y, &Ball::next_z, &Ball::next_vx,  &Ball::next_vy,  &Ball::next_vz,
    &Ball::ax,     &Ball::ay,     &Ball::az,     &Ball::friction, &Ball::screen_x, &Ball::screen_y,
};

// A ball with a distinct, recognisable value in every field.
inline Ball marked_ball() {
  Ball b{};
  double value = 1000.0;
  for (double Ball::*field : ALL_FIELDS) {
    b.*field = value;
    value += 1.0;
  }
  return b;
}

}  // namespace physics_testing
