// Wall collisions: the six bounces, their tones, the order of the tests and the commit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "axes.h"
#include "physics/motion.h"
#include "physics/walls.h"
#include "state/state.h"
#include "support/fixture.h"
#include "tones.h"

namespace {

using physics_testing::AXES;
using physics_testing::Axis;
using physics_testing::tones_from;

constexpr double W = 20000;  // world size on every axis unless a test says otherwise
constexpr double MIDDLE = 10000;

class WallsTest : public testing_support::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    world_x = world_y = world_z = 20000;
  }

  // A ball at rest in the middle of the box, with the given start state on one axis.
  static void place(const Axis& axis, double pos, double vel, double acc, double friction) {
    balls[0] = Ball{};
    balls[0].x = balls[0].y = balls[0].z = MIDDLE;
    balls[0].*axis.pos = pos;
    balls[0].*axis.vel = vel;
    balls[0].*axis.acc = acc;
    balls[0].friction = friction;
  }

  static void step() {
    advance_ball(0);
    apply_friction(0);
    check_walls(0);
  }

  std::vector<unsigned> tones() const { return tones_from(events); }
};

const Axis& X = AXES[0];
const Axis& Y = AXES[1];
const Axis& Z = AXES[2];

struct StepCase {
  const char* what;
  const Axis* axis;
  double pos, vel, acc, friction;
  double committed_pos, committed_vel;  // exactly, as the formulas give them in double
  std::vector<unsigned> tones_hz;
};

// One whole step (motion, friction, walls) per case; the other two axes stay at rest mid-box.
TEST_F(WallsTest, OneStepOnEachWall) {
  const std::vector<StepCase> cases = {
      // what, axis, pos, vel, acc, friction, committed pos, committed vel, tones
      {"right, no acceleration", &X, W - 20, 30, 0, 0, W - 10, -30, {1000}},
      {"right, no acceleration, friction kept", &X, W - 20, 30, 0, 0.1, W - 10, -27, {1000}},
      {"right, decelerating", &X, W - 3, 5, -1, 0, 19998.371191548325, -4.717797887081348, {1000}},
      {"left, no acceleration", &X, 6, -10, 0, 0, 5, 10, {1000}},
      {"left, about 0.5: 0.25 becomes 0.75", &X, 1.25, -1, 0, 0, 0.75, 1, {1000}},
      {"left, about 0.5: 0.5 stays", &X, 1.5, -1, 0, 0, 0.5, 1, {1000}},
      {"left, accelerated (worked example)",
       &X,
       5,
       -6,
       1,
       0,
       2.5849737787081897,
       5.5830052442583629,
       {1000}},
      {"left, start outside, rest negative",
       &X,
       0.5,
       0,
       -0.001,
       0,
       1,
       0.033641016151377545,
       {1000}},
      {"floor, no acceleration", &Y, W - 1, 4, 0, 0, W - 3, -4, {2000}},
      {"floor, accelerated with friction (worked example)",
       &Y,
       W - 10,
       10,
       2,
       0.1,
       19999.01408520561,
       -11.664319132398465,
       {2000}},
      {"ceiling, no acceleration", &Y, 3, -12, 0, 0, 10, 12, {2000}},
      {"ceiling, decelerating with friction",
       &Y,
       3,
       -5,
       -1,
       0.2,
       4.1219776856140502,
       4.7703296142690075,
       {2000}},
      {"back, no acceleration", &Z, W - 100, 250, 0, 0, W - 150, -250, {700}},
      {"back, grazing from rest",
       &Z,
       W - 0.4,
       0,
       1,
       0,
       19999.911145618,
       -0.78885438200308577,
       {700}},
      {"front, no acceleration", &Z, 90, -100, 0, 0, 11, 100, {5000, 8000}},
      {"front, accelerated", &Z, 5, -6, 1, 0, 2.5849737787081897, 5.5830052442583629, {5000, 8000}},
      {"no wall reached", &X, 500, -400, -20, 0.5, 90, -210, {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset(vpc::AdapterKind::vga);
    world_x = world_y = world_z = 20000;
    place(*c.axis, c.pos, c.vel, c.acc, c.friction);
    step();
    EXPECT_EQ(balls[0].*c.axis->pos, c.committed_pos);
    EXPECT_EQ(balls[0].*c.axis->vel, c.committed_vel);
    EXPECT_EQ(balls[0].*c.axis->next_pos, c.committed_pos);
    EXPECT_EQ(balls[0].*c.axis->next_vel, c.committed_vel);
    EXPECT_EQ(tones(), c.tones_hz);
    for (const Axis& other : AXES) {
      if (&other != c.axis) {
        EXPECT_EQ(balls[0].*other.pos, MIDDLE) << other.name;
        EXPECT_EQ(balls[0].*other.vel, 0) << other.name;
      }
    }
  }
}

TEST_F(WallsTest, WorkedExamplesToThreeDecimals) {
  place(X, 5, -6, 1, 0);
  advance_ball(0);
  apply_friction(0);
  EXPECT_EQ(balls[0].next_x, -0.5);
  EXPECT_EQ(balls[0].next_vx, -5);
  check_walls(0);
  EXPECT_NEAR(balls[0].x, 2.585, 0.0005);
  EXPECT_NEAR(balls[0].vx, 5.583, 0.0005);

  place(Y, W - 10, 10, 2, 0.1);
  advance_ball(0);
  apply_friction(0);
  EXPECT_EQ(balls[0].next_y, W + 1);
  EXPECT_NEAR(balls[0].next_vy, 10.8, 1e-12);
  check_walls(0);
  EXPECT_NEAR(balls[0].y, W - 0.986, 0.0005);
  EXPECT_NEAR(balls[0].vy, -11.664, 0.0005);
}

// Strict comparisons: a next position exactly on a wall is no crossing.
TEST_F(WallsTest, ExactlyOnAWallIsNoBounce) {
  struct OnWall {
    double pos, vel, acc;
    double next_pos_high_world;  // W when the case aims at the high wall, else 1
  };
  const std::vector<OnWall> cases = {
      // pos, vel, acc, next position
      {2, -1, 0, 1},    {1.5, -1, 1, 1},    {1, 0, 0, 1},
      {W - 2, 2, 0, W}, {W - 1.5, 1, 1, W}, {W, 0, 0, W},
  };
  for (const OnWall& c : cases) {
    for (const Axis& axis : AXES) {
      SCOPED_TRACE(testing::Message() << axis.name << " from " << c.pos);
      reset(vpc::AdapterKind::vga);
      world_x = world_y = world_z = 20000;
      place(axis, c.pos, c.vel, c.acc, 0);
      const double next_vel = c.vel + c.acc;
      step();
      EXPECT_EQ(balls[0].*axis.pos, c.next_pos_high_world);
      EXPECT_EQ(balls[0].*axis.vel, next_vel);
      EXPECT_TRUE(events.empty());
    }
  }
}

struct BounceCase {
  const char* what;
  bool high_wall;
  double pos, vel, acc;  // the next fields start at 0 (for a high wall, at W + 1)
  double next_pos, next_vel;
};

// The accelerated branch called directly, with discriminants around MIN_DISCRIMINANT. Each low
// case runs on the left wall, the ceiling and the front wall, each high case on the right wall,
// the floor and the back wall.
TEST_F(WallsTest, DiscriminantIsRaisedToItsLowerBound) {
  const double impact_speed_at_bound = std::sqrt(MIN_DISCRIMINANT);
  EXPECT_NEAR(impact_speed_at_bound, 0.017, 0.0005);
  const std::vector<BounceCase> cases = {
      // what, high wall, pos, vel, acc, next pos, next vel
      {"negative", false, 3, 0, 1, 1.4998499999999999, 1},
      {"below", false, 2, 0, -0.0001, 1, 0.034541016151377543},
      {"at", false, 2, 0, -0.00015, 1, 0.034491016151377549},
      {"above", false, 2, 0, -0.0002, 1, 0.039800000000000002},
      {"negative", true, W - 3, 0, -1, 19999.50015, -1},
      {"below", true, W - 1, 0, 0.0001, W, -0.034541016151377543},
      {"at", true, W - 1, 0, 0.00015, W, -0.034491016151377549},
      {"above", true, W - 1, 0, 0.0002, W, -0.039800000000000002},
  };
  using Bounce = void (*)(BallIndex);
  const Bounce low_walls[] = {bounce_left_wall, bounce_ceiling, bounce_front_wall};
  const Bounce high_walls[] = {bounce_right_wall, bounce_floor, bounce_back_wall};
  const std::vector<unsigned> low_tones[] = {{1000}, {2000}, {5000, 8000}};
  const std::vector<unsigned> high_tones[] = {{1000}, {2000}, {700}};
  for (const BounceCase& c : cases) {
    for (size_t i = 0; i < AXES.size(); ++i) {
      const Axis& axis = AXES[i];
      SCOPED_TRACE(testing::Message() << c.what << (c.high_wall ? " high " : " low ") << axis.name);
      reset(vpc::AdapterKind::vga);
      world_x = world_y = world_z = 20000;
      place(axis, c.pos, c.vel, c.acc, 0);
      balls[0].*axis.next_pos = c.high_wall ? W + 1 : 0;
      (c.high_wall ? high_walls : low_walls)[i](0);
      EXPECT_EQ(balls[0].*axis.next_pos, c.next_pos);
      EXPECT_EQ(balls[0].*axis.next_vel, c.next_vel);
      EXPECT_EQ(tones(), (c.high_wall ? high_tones : low_tones)[i]);
    }
  }
}

// Bounces on several axes in one step sound in the order x, y, z, high wall before low wall.
TEST_F(WallsTest, TonesInTheOrderOfTheTests) {
  struct Crossing {
    const char* what;
    double x, vx, y, vy, z, vz;
    std::vector<unsigned> tones_hz;
  };
  const std::vector<Crossing> cases = {
      // what, x, vx, y, vy, z, vz, tones
      {"right, floor, back", W - 1, 5, W - 1, 5, W - 1, 5, {1000, 2000, 700}},
      {"left, ceiling, front", 2, -5, 2, -5, 2, -5, {1000, 2000, 5000, 8000}},
      {"floor, front", MIDDLE, 0, W - 1, 5, 2, -5, {2000, 5000, 8000}},
      {"right, ceiling", W - 1, 5, 2, -5, MIDDLE, 0, {1000, 2000}},
      {"left, back", 2, -5, MIDDLE, 0, W - 1, 5, {1000, 700}},
  };
  for (const Crossing& c : cases) {
    SCOPED_TRACE(c.what);
    reset(vpc::AdapterKind::vga);
    world_x = world_y = world_z = 20000;
    balls[0] = Ball{};
    balls[0].x = c.x;
    balls[0].vx = c.vx;
    balls[0].y = c.y;
    balls[0].vy = c.vy;
    balls[0].z = c.z;
    balls[0].vz = c.vz;
    step();
    EXPECT_EQ(tones(), c.tones_hz);
  }
}

TEST_F(WallsTest, FrontWallChimesTwice) {
  place(Z, 2, -5, 0, 0);
  step();
  // 5000 Hz is divisor 238 (0xEE), 8000 Hz divisor 149 (0x95).
  const std::vector<std::string> expected = {
      "out 0x43 0xb6", "out 0x42 0xee", "out 0x42 0x00", "in 0x61 0x00",
      "out 0x61 0x03", "out 0x61 0x00", "out 0x43 0xb6", "out 0x42 0x95",
      "out 0x42 0x00", "in 0x61 0x00",  "out 0x61 0x03", "out 0x61 0x00",
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(balls[0].z, 4);
  EXPECT_EQ(balls[0].vz, 5);
}

// In a world smaller than one step, a high-wall bounce that lands below 1 is bounced again off
// the low wall of the same axis; a low-wall bounce is never tested against the high wall again.
TEST_F(WallsTest, SmallWorld) {
  struct SmallCase {
    const char* what;
    const Axis* axis;
    int16_t world_size;
    double pos, vel;
    double committed_pos, committed_vel;
    std::vector<unsigned> tones_hz;
  };
  const std::vector<SmallCase> cases = {
      // what, axis, world size, pos, vel, committed pos, committed vel, tones
      {"right then left", &X, 5, 4, 10, 5, 10, {1000, 1000}},
      {"floor then ceiling", &Y, 5, 4, 10, 5, 10, {2000, 2000}},
      {"back then front", &Z, 5, 4, 10, 5, 10, {700, 5000, 8000}},
      {"left only, lands past the right wall", &X, 3, 2, -10, 9, 10, {1000}},
      {"front only, lands past the back wall", &Z, 3, 2, -10, 9, 10, {5000, 8000}},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset(vpc::AdapterKind::vga);
    world_x = world_y = world_z = 20000;
    *c.axis->world_size = c.world_size;
    place(*c.axis, c.pos, c.vel, 0, 0);
    step();
    EXPECT_EQ(balls[0].*c.axis->pos, c.committed_pos);
    EXPECT_EQ(balls[0].*c.axis->vel, c.committed_vel);
    EXPECT_EQ(tones(), c.tones_hz);
  }
}

// Without friction and acceleration the reflections keep the speed exactly, however many.
TEST_F(WallsTest, ThousandBouncesKeepTheSpeed) {
  const double speed[3] = {1999.5, 2500.25, 3333.125};
  balls[0] = Ball{};
  balls[0].x = 7000;
  balls[0].y = 3.5;
  balls[0].z = 19000;
  balls[0].vx = speed[0];
  balls[0].vy = -speed[1];
  balls[0].vz = speed[2];
  int bounces[3] = {0, 0, 0};
  int steps = 0;
  while ((bounces[0] < 1000 || bounces[1] < 1000 || bounces[2] < 1000) && steps < 100000) {
    double before[3];
    for (size_t i = 0; i < 3; ++i) {
      before[i] = balls[0].*AXES[i].vel;
    }
    step();
    ++steps;
    for (size_t i = 0; i < 3; ++i) {
      const double vel = balls[0].*AXES[i].vel;
      ASSERT_EQ(std::fabs(vel), speed[i]) << AXES[i].name << " at step " << steps;
      if (vel != before[i]) {
        ++bounces[i];
      }
      const double pos = balls[0].*AXES[i].pos;
      ASSERT_GT(pos, 0) << AXES[i].name << " at step " << steps;
      ASSERT_LE(pos, W) << AXES[i].name << " at step " << steps;
    }
  }
  EXPECT_GE(bounces[0], 1000);
  EXPECT_GE(bounces[1], 1000);
  EXPECT_GE(bounces[2], 1000);
}

// Values outside the double range follow IEEE arithmetic: nothing traps, a NaN next position
// fails every wall test (no bounce, no tone), and the other axes go on as before.
TEST_F(WallsTest, NonFiniteValuesDoNotUpsetTheStep) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double huge = std::numeric_limits<double>::max();
  struct Input {
    const char* what;
    double pos, vel, acc, friction;
  };
  const std::vector<Input> cases = {
      // what, pos, vel, acc, friction
      {"NaN position", nan, 1, 0, 0},
      {"NaN velocity", 5, nan, 1, 0},
      {"NaN acceleration", 5, -6, nan, 0},
      {"NaN friction", 5, -6, 1, nan},
      {"infinite position", inf, 0, 1, 0},
      {"minus infinite position", -inf, 0, 1, 0},
      {"infinite velocity towards the high wall", 5, inf, 0, 0},
      {"infinite velocity towards the low wall, accelerated", 5, -inf, 1, 0},
      {"infinite acceleration", 5, -6, inf, 0},
      {"minus infinite acceleration", W - 5, 6, -inf, 0},
      {"infinite friction", 5, -6, 1, inf},
      {"time of impact overflows", 0.5, 0, tiny, 0},
      {"time of impact overflows, high wall", W + 0.5, 0, -tiny, 0},
      {"square of the velocity overflows", 5, -huge, 1, 0},
      {"largest acceleration", 5, -6, huge, 0},
  };
  for (const Input& c : cases) {
    for (const Axis& axis : AXES) {
      SCOPED_TRACE(testing::Message() << c.what << " on " << axis.name);
      reset(vpc::AdapterKind::vga);
      world_x = world_y = world_z = 20000;
      place(axis, c.pos, c.vel, c.acc, c.friction);
      for (const Axis& other : AXES) {
        if (&other != &axis) {
          balls[0].*other.pos = 3;
          balls[0].*other.vel = -4;  // reaches the low wall on the first step
        }
      }
      for (int i = 0; i < 4; ++i) {
        step();
      }
      for (const Axis& other : AXES) {
        if (&other != &axis) {
          // Only a non-finite friction reaches the other axes.
          if (std::isfinite(c.friction)) {
            EXPECT_TRUE(std::isfinite(balls[0].*other.pos)) << other.name;
            EXPECT_GE(balls[0].*other.pos, 0) << other.name;
          }
        }
      }
    }
  }
}

TEST_F(WallsTest, NaNNextPositionIsNeverBounced) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Axis& axis : AXES) {
    SCOPED_TRACE(axis.name);
    reset(vpc::AdapterKind::vga);
    world_x = world_y = world_z = 20000;
    for (const double acc : {0.0, 1.0}) {
      place(axis, nan, 1, acc, 0);
      step();
      EXPECT_TRUE(std::isnan(balls[0].*axis.pos));
      EXPECT_EQ(balls[0].*axis.vel, 1 + acc);
      EXPECT_TRUE(events.empty());
    }
  }
}

}  // namespace
