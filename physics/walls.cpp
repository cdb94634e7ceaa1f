#include "physics/walls.h"

#include <cmath>
#include <span>

#include "physics/motion.h"
#include "sound/speaker.h"

// The low walls of every axis sit at this coordinate.
constexpr double LOW_WALL = 1.0;
// The length of one step, from which the time of impact is taken to leave the rest of the step.
constexpr double ONE_STEP = 1.0;

namespace {

struct WallTone {
  int16_t duration;       // passes of the tone's busy loop
  uint16_t frequency_hz;  // pitch
};

}  // namespace

// duration, frequency_hz
constexpr WallTone SIDE_WALL_TONES[] = {{10000, 1000}};                // left and right walls
constexpr WallTone CEILING_FLOOR_TONES[] = {{10000, 2000}};            // ceiling and floor
constexpr WallTone FRONT_WALL_TONES[] = {{5000, 5000}, {5000, 8000}};  // the glass: a chime
constexpr WallTone BACK_WALL_TONES[] = {{10000, 700}};                 // back wall

static void play_wall_tones(std::span<const WallTone> tones) {
  for (const WallTone& tone : tones) {
    play_tone(tone.duration, tone.frequency_hz);
  }
}

// Elastic bounce off the wall at coordinate 1 of one axis. pos, vel and acc are the state at the
// start of the step; next_pos and next_vel are corrected in place.
static void bounce_low(const double& pos, const double& vel, const double& acc, double& next_pos,
                       double& next_vel, std::span<const WallTone> tones) {
  if (acc == 0.0) {
    // Quirk kept: the original reflects the overshoot about 0.5 (1 - next_pos, not 2 - next_pos),
    // so a ball that went just past the wall is committed below 1, outside the box, and bounces
    // again on a later step whose next position is still below 1.
    next_pos = LOW_WALL + (-1.0 * next_pos);
    next_vel = -next_vel;
  } else {
    // Exact time of impact under constant acceleration: the ball meets the wall at the speed
    // sqrt(vel^2 - 2 acc dist) and leaves it with that speed reversed for the rest of the step.
    const double dist = pos - LOW_WALL;
    double disc = (vel * vel) - ((2.0 * acc) * dist);
    // A start that cannot reach the wall (outside the box, or grazing) still rebounds, slowly.
    if (disc < MIN_DISCRIMINANT) {
      disc = MIN_DISCRIMINANT;
    }
    // Quirk kept: the rebound speed comes from the velocity at the start of the step, so the
    // friction taken off this axis's next velocity has no effect in a step with such a bounce.
    next_vel = std::sqrt(disc);
    const double t = std::fabs((next_vel + vel) / acc);
    // Quirk kept: when the impact time exceeds one step, rest is negative and is used as it is.
    const double rest = ONE_STEP - t;
    next_pos =
        LOW_WALL + ((next_vel * rest) + ((acc * ACCELERATION_TERM_FACTOR) * std::pow(rest, 2)));
    if (next_pos < LOW_WALL) {
      next_pos = LOW_WALL;
    }
    next_vel = next_vel + (acc * rest);
  }
  play_wall_tones(tones);
}

// Elastic bounce off the wall at coordinate world_size of one axis.
static void bounce_high(const double& pos, const double& vel, const double& acc, double& next_pos,
                        double& next_vel, int16_t world_size, std::span<const WallTone> tones) {
  const double wall = world_size;
  if (acc == 0.0) {
    next_pos = wall - (next_pos - wall);
    next_vel = -next_vel;
  } else {
    const double dist = wall - pos;
    double disc = (vel * vel) + ((2.0 * acc) * dist);
    if (disc < MIN_DISCRIMINANT) {
      disc = MIN_DISCRIMINANT;
    }
    // Quirk kept: as on the low walls, the friction of this step is lost here, and a negative
    // rest (impact later than one step) is used as it is.
    next_vel = std::sqrt(disc);
    const double t = std::fabs((next_vel - vel) / acc);
    const double rest = ONE_STEP - t;
    next_pos = wall - ((next_vel * rest) - ((acc * ACCELERATION_TERM_FACTOR) * std::pow(rest, 2)));
    if (next_pos > wall) {
      next_pos = wall;
    }
    next_vel = -(next_vel - (acc * rest));
  }
  play_wall_tones(tones);
}

void bounce_left_wall(BallIndex index) {
  Ball& b = balls[index];
  bounce_low(b.x, b.vx, b.ax, b.next_x, b.next_vx, SIDE_WALL_TONES);
}

void bounce_right_wall(BallIndex index) {
  Ball& b = balls[index];
  bounce_high(b.x, b.vx, b.ax, b.next_x, b.next_vx, world_x, SIDE_WALL_TONES);
}

void bounce_ceiling(BallIndex index) {
  Ball& b = balls[index];
  bounce_low(b.y, b.vy, b.ay, b.next_y, b.next_vy, CEILING_FLOOR_TONES);
}

void bounce_floor(BallIndex index) {
  Ball& b = balls[index];
  bounce_high(b.y, b.vy, b.ay, b.next_y, b.next_vy, world_y, CEILING_FLOOR_TONES);
}

void bounce_front_wall(BallIndex index) {
  Ball& b = balls[index];
  bounce_low(b.z, b.vz, b.az, b.next_z, b.next_vz, FRONT_WALL_TONES);
}

void bounce_back_wall(BallIndex index) {
  Ball& b = balls[index];
  bounce_high(b.z, b.vz, b.az, b.next_z, b.next_vz, world_z, BACK_WALL_TONES);
}

// Each test sees the next position as the tests before it left it: a high-wall bounce that lands
// below 1 in a small world is bounced again off the low wall of the same axis.
void check_walls(BallIndex index) {
  Ball& b = balls[index];
  if (b.next_x > world_x) {
    bounce_right_wall(index);
  }
  if (b.next_x < LOW_WALL) {
    bounce_left_wall(index);
  }
  if (b.next_y > world_y) {
    bounce_floor(index);
  }
  if (b.next_y < LOW_WALL) {
    bounce_ceiling(index);
  }
  if (b.next_z > world_z) {
    bounce_back_wall(index);
  }
  if (b.next_z < LOW_WALL) {
    bounce_front_wall(index);
  }
  b.x = b.next_x;
  b.vx = b.next_vx;
  b.y = b.next_y;
  b.vy = b.next_vy;
  b.z = b.next_z;
  b.vz = b.next_vz;
}
