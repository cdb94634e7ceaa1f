// The motion step: next position and velocity under constant acceleration, then friction.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "axes.h"
#include "physics/motion.h"
#include "physics/walls.h"
#include "state/state.h"
#include "support/fixture.h"

namespace {

using physics_testing::ALL_FIELDS;
using physics_testing::AXES;
using physics_testing::Axis;
using physics_testing::marked_ball;
using MotionTest = testing_support::MachineTest;

struct MotionCase {
  const char* what;
  double pos, vel, acc, friction;
  double next_pos;           // after advance_ball and after apply_friction
  double next_vel_advanced;  // after advance_ball
  double next_vel_reduced;   // after apply_friction
};

TEST_F(MotionTest, ExamplesOnEveryAxis) {
  const std::vector<MotionCase> cases = {
      // what, pos, vel, acc, friction, next_pos, next_vel after advance, after friction
      {"at rest", 500, 0, 0, 0, 500, 0, 0},
      {"with friction", 100, 10, 2, 0.1, 111, 12, 12.0 - (12.0 * 0.1)},
      {"friction 0", 100, 10, 2, 0, 111, 12, 12},
      {"friction 1", 100, 10, 2, 1, 111, 12, 0},
      {"friction above 1 reverses", 100, 10, 2, 1.5, 111, 12, -6},
      {"negative friction speeds up", 100, 10, 2, -0.5, 111, 12, 18},
      {"negative velocity and acceleration", 100, -10, -3, 0.25, 88.5, -13, -9.75},
      {"far outside the box", -50000, -7, 0.5, 0, -50006.75, -6.5, -6.5},
      // v - v * f rounds differently from v * (1 - f), which would give 2.1450000000000005.
      {"reduction as velocity minus product", 0, 14.3, 0, 0.85, 14.3, 14.3, 2.1449999999999996},
      // (x + v) + a / 2: the velocity is added first; x + (v + a / 2) would give 1e16 + 2.
      {"bracketing of the position", 1e16, 1, 2, 0, 1e16, 3, 3},
  };
  for (const MotionCase& c : cases) {
    for (const Axis& axis : AXES) {
      SCOPED_TRACE(testing::Message() << c.what << " on " << axis.name);
      const Ball before = [&] {
        Ball b = marked_ball();
        b.*axis.pos = c.pos;
        b.*axis.vel = c.vel;
        b.*axis.acc = c.acc;
        b.friction = c.friction;
        return b;
      }();
      balls[1] = before;

      advance_ball(1);
      EXPECT_EQ(balls[1].*axis.next_pos, c.next_pos);
      EXPECT_EQ(balls[1].*axis.next_vel, c.next_vel_advanced);

      apply_friction(1);
      EXPECT_EQ(balls[1].*axis.next_pos, c.next_pos);
      EXPECT_EQ(balls[1].*axis.next_vel, c.next_vel_reduced);

      // Current position, velocity, acceleration, friction and the projection stay as they were.
      for (double Ball::*field : ALL_FIELDS) {
        const bool next_field = field == &Ball::next_x || field == &Ball::next_y ||
                                field == &Ball::next_z || field == &Ball::next_vx ||
                                field == &Ball::next_vy || field == &Ball::next_vz;
        if (!next_field) {
          EXPECT_EQ(balls[1].*field, before.*field);
        }
      }
    }
  }
}

TEST_F(MotionTest, TouchesOnlyItsOwnRecord) {
  balls[0] = marked_ball();
  balls[2] = marked_ball();
  balls[1] = marked_ball();
  advance_ball(1);
  apply_friction(1);
  for (double Ball::*field : ALL_FIELDS) {
    EXPECT_EQ(balls[0].*field, marked_ball().*field);
    EXPECT_EQ(balls[2].*field, marked_ball().*field);
    EXPECT_EQ(start_balls[1].*field, 0.0);
  }
}

TEST_F(MotionTest, AllThreeAxesAtOnce) {
  balls[0] = Ball{};
  balls[0].x = 100;
  balls[0].y = 200;
  balls[0].z = 300;
  balls[0].vx = 10;
  balls[0].vy = -20;
  balls[0].vz = 30;
  balls[0].ax = 2;
  balls[0].ay = 4;
  balls[0].az = -6;
  balls[0].friction = 0.5;
  advance_ball(0);
  EXPECT_EQ(balls[0].next_x, 111);
  EXPECT_EQ(balls[0].next_y, 182);
  EXPECT_EQ(balls[0].next_z, 327);
  apply_friction(0);
  EXPECT_EQ(balls[0].next_vx, 6);
  EXPECT_EQ(balls[0].next_vy, -8);
  EXPECT_EQ(balls[0].next_vz, 12);
}

// With friction 1 the velocity carried into each step is 0, so from the second step on the ball
// moves by half its acceleration per step.
TEST_F(MotionTest, FrictionOneLeavesHalfTheAccelerationPerStep) {
  world_x = world_y = world_z = 20000;
  balls[0] = Ball{};
  balls[0].x = balls[0].y = balls[0].z = 10000;
  balls[0].vx = 50;
  balls[0].vy = -30;
  balls[0].ax = 4;
  balls[0].ay = -2;
  balls[0].az = 1;
  balls[0].friction = 1;
  const double expected[][3] = {
      // x, y, z after each step
      {10052, 9969, 10000.5},
      {10054, 9968, 10001},
      {10056, 9967, 10001.5},
  };
  for (const auto& position : expected) {
    advance_ball(0);
    apply_friction(0);
    check_walls(0);
    EXPECT_EQ(balls[0].x, position[0]);
    EXPECT_EQ(balls[0].y, position[1]);
    EXPECT_EQ(balls[0].z, position[2]);
    EXPECT_EQ(balls[0].vx, 0);
    EXPECT_EQ(balls[0].vy, 0);
    EXPECT_EQ(balls[0].vz, 0);
  }
  EXPECT_TRUE(events.empty());
}

}  // namespace
