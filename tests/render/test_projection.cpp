#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "render/projection.h"
#include "state/state.h"
#include "support/fixture.h"

namespace {

using ProjectionTest = testing_support::MachineTest;

enum class Preset { simulation, instructions };

void apply(Preset preset) {
  if (preset == Preset::simulation) {
    set_simulation_view();
  } else {
    set_instructions_view();
  }
}

TEST_F(ProjectionTest, ProjectsTheBoxLikeTheOriginal) {
  // The expected values are the original's, to the last bit: the depth sum is whole-numbered
  // before it divides, and the offset is divided first and multiplied after (the other order
  // gives -156.50334860768416 for the back wall's top edge).
  const struct {
    Preset preset;
    double x, y, z;
    double screen_x, screen_y;
    int pixel_x, pixel_y;  // view origin plus the truncated offsets
  } cases[] = {
      // preset, point, screen_x, screen_y, pixel
      {Preset::simulation, 0, 0, 20000, -52.167782869228056, -156.5033486076842, 156, 132},
      {Preset::simulation, 20000, 0, 20000, 208.67113147691222, -156.5033486076842, 416, 132},
      {Preset::simulation, 20000, 20000, 20000, 208.67113147691222, 104.33556573845611, 416, 392},
      {Preset::simulation, 0, 20000, 20000, -52.167782869228056, 104.33556573845611, 156, 392},
      {Preset::simulation, 0, 0, 0, -176.82198327359617, -530.4659498207885, 32, -242},
      {Preset::simulation, 0, 0, 0.999, -176.82198327359617, -530.4659498207885, 32, -242},
      {Preset::simulation, 20000, 20000, 0, 707.2879330943847, 353.64396654719235, 915, 641},
      {Preset::simulation, 4000, 12000, 0, 0, 0, 208, 288},  // the eye axis
      {Preset::simulation, 4000, 12000, 0.5, 0, 0, 208, 288},
      {Preset::simulation, 4000, 12000, 20000, 0, 0, 208, 288},
      {Preset::instructions, 7000, 7000, 7000, 165.94827586206895, 165.94827586206895, 485, 405},
      {Preset::instructions, 0, 0, 0, -184.21052631578948, -184.21052631578948, 136, 56},
      {Preset::instructions, 0, 0, 0.999, -184.21052631578948, -184.21052631578948, 136, 56},
      {Preset::instructions, 1500, 1500, 0, 0, 0, 320, 240},  // the eye axis
      {Preset::instructions, 1500, 1500, 7000, 0, 0, 320, 240},
  };
  for (const auto& c : cases) {
    apply(c.preset);
    Ball& ball = balls[0];
    ball.x = c.x;
    ball.y = c.y;
    ball.z = c.z;
    project_ball(0);
    SCOPED_TRACE(::testing::Message() << "point " << c.x << ", " << c.y << ", " << c.z);
    EXPECT_EQ(ball.screen_x, c.screen_x);
    EXPECT_EQ(ball.screen_y, c.screen_y);
    EXPECT_EQ(origin_x + to_int16(ball.screen_x), c.pixel_x);
    EXPECT_EQ(origin_y + to_int16(ball.screen_y), c.pixel_y);
  }
}

TEST_F(ProjectionTest, WholeNumberedDepth) {
  set_simulation_view();
  Ball& ball = balls[1];
  ball.x = 1234.5;
  ball.y = 17.25;
  const double depths[] = {0.0, 0.25, 0.999};
  ball.z = 1.0;
  project_ball(1);
  const double one_x = ball.screen_x;
  std::vector<double> xs, ys;
  for (double z : depths) {
    ball.z = z;
    project_ball(1);
    xs.push_back(ball.screen_x);
    ys.push_back(ball.screen_y);
  }
  EXPECT_EQ(xs, std::vector<double>(3, xs[0]));
  EXPECT_EQ(ys, std::vector<double>(3, ys[0]));
  EXPECT_NE(one_x, xs[0]);  // a whole unit deeper does change the scale
}

TEST_F(ProjectionTest, WritesOnlyTheScreenFieldsOfItsOwnRecord) {
  set_simulation_view();
  for (int i = 0; i < MAX_BALLS; ++i) {
    double* fields = &balls[i].x;
    for (int f = 0; f < 18; ++f) {
      fields[f] = 100.0 * i + f + 0.5;
    }
    start_balls[i] = balls[i];
  }
  const Ball before[MAX_BALLS] = {balls[0], balls[1], balls[2]};
  project_ball(2);

  Ball expected = before[2];
  // x = 200.5, y = 201.5, z = 202.5: divisor 8572.
  expected.screen_x = (200.5 - 4000) / 8572 * 370;
  expected.screen_y = (201.5 - 12000) / 8572 * 370;
  EXPECT_EQ(std::memcmp(&balls[2], &expected, sizeof(Ball)), 0);
  EXPECT_EQ(std::memcmp(&balls[0], &before[0], sizeof(Ball)), 0);
  EXPECT_EQ(std::memcmp(&balls[1], &before[1], sizeof(Ball)), 0);
  for (int i = 0; i < MAX_BALLS; ++i) {
    EXPECT_EQ(std::memcmp(&start_balls[i], &before[i], sizeof(Ball)), 0) << i;
  }
}

TEST_F(ProjectionTest, ReadsTheSettingsAtEveryCall) {
  set_simulation_view();
  balls[0].x = 0;
  balls[0].y = 0;
  balls[0].z = 0;
  eye_gap = 0;
  focal_length = 100;
  eye_x = 50;
  eye_y = -50;
  project_ball(0);
  EXPECT_EQ(balls[0].screen_x, -50.0);  // -50 / 100 * 100
  EXPECT_EQ(balls[0].screen_y, 50.0);
}

// A depth sum outside 1 to 32767 never occurs for the box; a ball far outside it can reach one.
// The results are defined: a divisor of 0 gives what IEEE 754 division gives (+-infinity, NaN
// for 0 / 0), which the drawing turns into 0; negative and wrapped divisors are used as they are.
TEST_F(ProjectionTest, DepthsOutsideTheUsualRangeGiveDefinedResults) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, y, z;
    double screen_x, screen_y;  // NaN: expect NaN
  } cases[] = {
      // point (simulation preset), screen_x, screen_y
      {0, 20000, -8370, -inf, inf},                                // divisor 0
      {4000, 12000, -8370.5, std::nan(""), std::nan("")},          // divisor 0, on the eye axis
      {4000, 20000, -8369.5, std::nan(""), inf},                   // divisor 0 (sum -0.5)
      {0, 0, -9370, 1480, 4440},                                   // divisor -1000: mirrored
      {0, 0, 24398, 4000.0 / 32768 * 370, 12000.0 / 32768 * 370},  // 32768 wraps to -32768
      {0, 0, 65536 - 8370, -inf, -inf},                            // 65536 wraps to 0
      {0, 0, std::nan(""), -inf, -inf},                            // NaN depth: divisor 0
  };
  set_simulation_view();
  for (const auto& c : cases) {
    balls[0].x = c.x;
    balls[0].y = c.y;
    balls[0].z = c.z;
    project_ball(0);
    SCOPED_TRACE(::testing::Message() << "point " << c.x << ", " << c.y << ", " << c.z);
    if (std::isnan(c.screen_x)) {
      EXPECT_TRUE(std::isnan(balls[0].screen_x)) << balls[0].screen_x;
    } else {
      EXPECT_EQ(balls[0].screen_x, c.screen_x);
    }
    if (std::isnan(c.screen_y)) {
      EXPECT_TRUE(std::isnan(balls[0].screen_y)) << balls[0].screen_y;
    } else {
      EXPECT_EQ(balls[0].screen_y, c.screen_y);
    }
    EXPECT_EQ(to_int16(balls[0].screen_x) == 0, !std::isfinite(c.screen_x) || c.screen_x == 0);
  }
}

struct Settings {
  int16_t world_x, world_y, world_z, eye_gap, focal_length, eye_x, eye_y, origin_x, origin_y;
  bool operator==(const Settings&) const = default;
};
Settings current() {
  return {world_x, world_y, world_z, eye_gap, focal_length, eye_x, eye_y, origin_x, origin_y};
}
void PrintTo(const Settings& s, std::ostream* os) {
  *os << s.world_x << "/" << s.world_y << "/" << s.world_z << " gap " << s.eye_gap << " focal "
      << s.focal_length << " eye " << s.eye_x << "," << s.eye_y << " origin " << s.origin_x << ","
      << s.origin_y;
}

TEST_F(ProjectionTest, PresetsSetAllNineSettingsWhateverCameBefore) {
  const Settings simulation{20000, 20000, 20000, 8000, 370, 4000, 12000, 208, 288};
  const Settings instructions{7000, 7000, 7000, 2000, 280, 1500, 1500, 320, 240};
  ball_count = -2;
  graphics_mode = 13;
  balls[1].x = 3;
  // preset to apply, settings expected after it
  const struct {
    Preset preset;
    Settings expected;
  } steps[] = {
      {Preset::simulation, simulation},     {Preset::simulation, simulation},
      {Preset::instructions, instructions}, {Preset::instructions, instructions},
      {Preset::simulation, simulation},     {Preset::instructions, instructions},
  };
  for (const auto& step : steps) {
    apply(step.preset);
    EXPECT_EQ(current(), step.expected);
    // Scribble over the settings: the next preset must not depend on them.
    world_x = world_y = world_z = 3;
    eye_gap = focal_length = eye_x = eye_y = origin_x = origin_y = -7;
  }
  EXPECT_EQ(ball_count, -2);
  EXPECT_EQ(graphics_mode, 13);
  EXPECT_EQ(balls[1].x, 3);
}

}  // namespace
