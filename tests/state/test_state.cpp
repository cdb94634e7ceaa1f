#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "state/state.h"
#include "support/fixture.h"

namespace {

using StateTest = testing_support::MachineTest;

// The ten start parameters of one record, in the order the parameter entry asks them.
std::vector<double> start_fields(const Ball& b) {
  return {b.x, b.y, b.z, b.vx, b.vy, b.vz, b.ax, b.ay, b.az, b.friction};
}
std::vector<double> working_fields(const Ball& b) {
  return {b.next_x, b.next_y, b.next_z, b.next_vx, b.next_vy, b.next_vz, b.screen_x, b.screen_y};
}
bool all_bits_zero(const Ball& b) {
  static const Ball zero{};
  return std::memcmp(&b, &zero, sizeof(Ball)) == 0;
}

TEST_F(StateTest, BallIsEighteenDoublesInOrder) {
  EXPECT_EQ(sizeof(Ball), 18 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, x), 0 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, vx), 3 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, next_x), 6 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, next_vx), 9 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, ax), 12 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, friction), 15 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, screen_x), 16 * sizeof(double));
  EXPECT_EQ(offsetof(Ball, screen_y), 17 * sizeof(double));
}

// The shared state as this process started with it: taken once every static initialiser has
// run and before any test (whose fixture resets the state) has, so that it shows what a fresh
// process gets, not what a reset gives.
struct StartState {
  int16_t settings[13];
  bool balls_zero = false;
};
StartState at_start;

class TakeStartState : public ::testing::Environment {
 public:
  void SetUp() override {
    const int16_t settings[] = {ball_count,    world_x,     world_y,     world_z,  eye_gap,
                                focal_length,  eye_x,       eye_y,       origin_x, origin_y,
                                graphics_mode, frame_right, frame_bottom};
    std::copy(std::begin(settings), std::end(settings), at_start.settings);
    at_start.balls_zero = true;
    for (int i = 0; i < MAX_BALLS; ++i) {
      at_start.balls_zero =
          at_start.balls_zero && all_bits_zero(balls[i]) && all_bits_zero(start_balls[i]);
    }
  }
};
::testing::Environment* const take_start_state =
    ::testing::AddGlobalTestEnvironment(new TakeStartState);

TEST(StateAtProcessStart, HoldsTheBuiltInValuesBeforeAnythingResetsIt) {
  const int16_t expected[] = {
      // ball_count, world x y z, eye_gap, focal_length, eye x y, origin x y, mode, frame
      1, 20000, 20000, 20000, 8000, 400, 3000, 10000, 320, 240, 0, 0, 0,
  };
  const char* const names[] = {
      "ball_count", "world_x",  "world_y",  "world_z",       "eye_gap",     "focal_length", "eye_x",
      "eye_y",      "origin_x", "origin_y", "graphics_mode", "frame_right", "frame_bottom"};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(at_start.settings[i], expected[i]) << names[i];
  }
  EXPECT_TRUE(at_start.balls_zero) << "every ball record zero at process start";
}

TEST_F(StateTest, AResetGivesTheProcessStartAgain) {
  ball_count = 3;
  world_x = world_y = world_z = 1;
  eye_gap = focal_length = eye_x = eye_y = origin_x = origin_y = 1;
  graphics_mode = frame_right = frame_bottom = 1;
  balls[2].vz = 5;
  start_balls[1].x = 5;
  reset_program_state();
  const int16_t now[] = {ball_count,    world_x,     world_y,     world_z,  eye_gap,
                         focal_length,  eye_x,       eye_y,       origin_x, origin_y,
                         graphics_mode, frame_right, frame_bottom};
  EXPECT_TRUE(std::equal(std::begin(now), std::end(now), at_start.settings));
  for (int i = 0; i < MAX_BALLS; ++i) {
    EXPECT_TRUE(all_bits_zero(balls[i])) << "balls[" << i << "]";
    EXPECT_TRUE(all_bits_zero(start_balls[i])) << "start_balls[" << i << "]";
  }
}

TEST_F(StateTest, DefaultParametersFillOnlyTheStartFields) {
  ball_count = 2;  // left alone by the defaults
  balls[0].x = 77;
  start_balls[1].screen_x = 0;
  load_default_parameters();

  const std::vector<double> expected[MAX_BALLS] = {
      //    x,     y,     z,  vx,  vy,  vz, ax, ay, az, friction
      {10000, 10000, 10000, 120, 123, 126, 0, 0, 0, 0},
      {10000, 10000, 10000, 0, 0, 0, -1, -2, 0, 0},
      {8000, 15000, 10, 0, 0, 90, 0, 5, 0, 0},
  };
  for (int i = 0; i < MAX_BALLS; ++i) {
    EXPECT_EQ(start_fields(start_balls[i]), expected[i]) << "ball " << i + 1;
    EXPECT_EQ(working_fields(start_balls[i]), std::vector<double>(8, 0.0)) << "ball " << i + 1;
  }
  EXPECT_EQ(ball_count, 2);
  EXPECT_EQ(balls[0].x, 77);
  EXPECT_TRUE(all_bits_zero(balls[1]));
  EXPECT_TRUE(all_bits_zero(balls[2]));
}

TEST_F(StateTest, ToInt16TruncatesTowardZeroKeepingTheLow16Bits) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    int16_t expected;
  } cases[] = {
      // value, result
      {0.0, 0},
      {-0.0, 0},
      {0.999, 0},
      {-0.999, 0},
      {-52.1677, -52},  // toward zero, not downwards
      {156.5033, 156},
      {32767.9, 32767},
      {32768.0, -32768},
      {-32768.5, -32768},
      {-32769.0, 32767},
      {65536.0, 0},
      {-65536.0, 0},
      {65537.5, 1},
      {-65537.5, -1},
      {3000000000.0, 24064},  // beyond 32 bits: still its low 16 bits
      {4294967301.0, 5},
      {1e300, 0},  // a multiple of 65536
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {inf, 0},
      {-inf, 0},
      {std::numeric_limits<double>::denorm_min(), 0},
      // Around 2^63, where the conversion leaves the 64-bit integers.
      {9223372036854774784.0, -1024},  // the largest double below 2^63
      {9223372036854775808.0, 0},      // 2^63
      {-9223372036854775808.0, 0},     // -2^63
      {-9223372036854774784.0, 1024},
      {9223372036854777856.0, 2048},  // 2^63 + 2048: beyond 64 bits' reach, low bits still kept
      {-9223372036854777856.0, -2048},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_int16(c.value), c.expected) << c.value;
  }
}

// The conversion as first written, exact for every double, slower: the reference for the
// conversion's fast path.
int16_t reference_to_int16(double value) {
  if (!std::isfinite(value)) {
    return 0;
  }
  double low = std::fmod(std::trunc(value), 65536.0);
  if (low < 0) {
    low += 65536.0;
  }
  return static_cast<int16_t>(static_cast<uint16_t>(low));
}

TEST_F(StateTest, ToInt16AgreesWithTheExactReferenceOnRandomDoubles) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> screen_range(-1.0e6, 1.0e6);
  for (int i = 0; i < 1'000'000; ++i) {
    // Any bit pattern: every exponent, NaNs and infinities included.
    const double any = std::bit_cast<double>(random());
    ASSERT_EQ(to_int16(any), reference_to_int16(any)) << any;
    // The values the program really converts: pixel offsets and depths.
    const double near = screen_range(random);
    ASSERT_EQ(to_int16(near), reference_to_int16(near)) << near;
  }
}

}  // namespace
