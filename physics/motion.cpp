#include "physics/motion.h"

// Constant acceleration over one step of length 1: position + velocity + acceleration / 2, and
// velocity + acceleration. Only the next fields change; the commit comes after the wall tests.
void advance_ball(BallIndex index) {
  Ball& b = balls[index];
  b.next_x = (b.x + b.vx) + (b.ax * ACCELERATION_TERM_FACTOR);
  b.next_y = (b.y + b.vy) + (b.ay * ACCELERATION_TERM_FACTOR);
  b.next_z = (b.z + b.vz) + (b.az * ACCELERATION_TERM_FACTOR);
  b.next_vx = b.vx + b.ax;
  b.next_vy = b.vy + b.ay;
  b.next_vz = b.vz + b.az;
}

// Takes the friction's fraction off the velocity carried into the next step. The original
// subtracts the product rather than multiplying by (1 - friction); the two round differently.
void apply_friction(BallIndex index) {
  Ball& b = balls[index];
  b.next_vx = b.next_vx - (b.next_vx * b.friction);
  b.next_vy = b.next_vy - (b.next_vy * b.friction);
  b.next_vz = b.next_vz - (b.next_vz * b.friction);
}
