// The one emulated clock: what each of the program's services puts on it, at the default speed
// and at the turbo steps, in period-machine figures written out here (not read from the table),
// so that a wrong row, a unit not counted or a missing charge shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "support/cases.h"
#include "support/fixture.h"

namespace {

struct ClockCase {
  std::string name;
  int speed_step;
  std::function<void()> before;  // puts the machine where the service needs it (not timed)
  std::function<void()> service;
  int64_t expected_ns;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.name;
}

void nothing() {}

void graphics_mode() {
  set_video_mode(18);
}

void a_key_waiting() {
  vpc::push_key({'x', 0x2D});
}

constexpr int DEFAULT = vpc::DEFAULT_SPEED_STEP;
constexpr int TWICE_AS_FAST = vpc::DEFAULT_SPEED_STEP + 1;
constexpr int FASTEST = 7;  // 16 times
constexpr int SLOWEST = 0;  // an eighth

const ClockCase CLOCK_CASES[] = {
    // name                          speed          before         service                  ns
    {"set_mode", DEFAULT, nothing, [] { set_video_mode(18); }, 10'000'000},
    {"refused_mode_costs_the_same", DEFAULT, nothing, [] { set_video_mode(11); }, 10'000'000},
    {"video_config", DEFAULT, graphics_mode, [] { get_video_config(); }, 5'000},
    {"draw_color", DEFAULT, graphics_mode, [] { set_draw_color(15); }, 5'000},
    {"background_color", DEFAULT, graphics_mode, [] { set_background_color(0); }, 5'000},
    {"text_color", DEFAULT, nothing, [] { set_text_color(7); }, 5'000},
    {"text_position", DEFAULT, nothing, [] { set_text_position(2, 3); }, 20'000},
    {"three_characters", DEFAULT, nothing, [] { write_text("abc"); }, 320'000},
    {"no_characters", DEFAULT, nothing, [] { write_text(""); }, 20'000},
    {"clear_screen", DEFAULT, nothing, [] { clear_screen(); }, 5'000'000},
    {"view_origin", DEFAULT, graphics_mode, [] { set_view_origin(320, 240); }, 5'000},
    {"move_to", DEFAULT, graphics_mode, [] { move_to(1, 1); }, 5'000},
    // Ten pixels from (0, 0) to (9, 0), both ends drawn.
    {"line_of_ten_pixels", DEFAULT, graphics_mode, [] { line_to(9, 0); }, 150'000},
    // A line wholly off the screen plots nothing: the call alone.
    {"line_off_the_screen", DEFAULT, [] { graphics_mode(), move_to(-5, -50); },
     [] { line_to(-5, -100); }, 100'000},
    {"pixel", DEFAULT, graphics_mode, [] { set_pixel(3, 4); }, 100'000},
    {"pixel_off_the_screen", DEFAULT, graphics_mode, [] { set_pixel(-3, -4); }, 100'000},
    {"key_test", DEFAULT, a_key_waiting, [] { key_waiting(); }, 2'500'000},
    {"key_read", DEFAULT, a_key_waiting, [] { wait_key(); }, 50'000},
    {"port_out", DEFAULT, nothing, [] { port_out(0x80, 0); }, 2'000},
    {"port_in", DEFAULT, nothing, [] { port_in(0x61); }, 2'000},
    {"thousand_loop_passes", DEFAULT, nothing, [] { vpc::count_down_passes(1000); }, 1'500'000},
    {"no_loop_passes", DEFAULT, nothing, [] { vpc::count_down_passes(0); }, 0},
    {"negative_loop_passes", DEFAULT, nothing, [] { vpc::count_down_passes(-5); }, 0},
    // The console's beep: two timer ticks of 65536 clocks at 1193180 Hz.
    {"two_timer_ticks", DEFAULT, nothing, [] { vpc::charge_operation(vpc::Op::tick_wait, 2); },
     109'850'988},
    {"pixel_twice_as_fast", TWICE_AS_FAST, graphics_mode, [] { set_pixel(3, 4); }, 50'000},
    {"port_out_an_eighth_as_fast", SLOWEST, nothing, [] { port_out(0x80, 0); }, 16'000},
    // 1500 ns / 16 = 93.75: each step is rounded to the nearest whole ns.
    {"one_pass_sixteen_times_as_fast", FASTEST, nothing, [] { vpc::count_down_passes(1); }, 94},
    {"tone_sixteen_times_as_fast", FASTEST, nothing, [] { vpc::count_down_passes(10000); },
     937'500},
};

class ClockCost : public testing_support::MachineTest,
                  public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockCost, EachServiceAdvancesTheOneClockByItsPeriodTime) {
  const ClockCase& c = GetParam();
  vpc::set_clock_speed_step(c.speed_step);
  c.before();
  const int64_t before = vpc::emulated_now_ns();
  c.service();
  EXPECT_EQ(vpc::emulated_now_ns() - before, c.expected_ns);
}

INSTANTIATE_TEST_SUITE_P(Table, ClockCost, ::testing::ValuesIn(CLOCK_CASES),
                         testing_support::CaseName{});

class Clock : public testing_support::MachineTest {};

// Hears each step forward, and the time it hears.
struct Steps final : vpc::ClockObserver {
  void before_advance(int64_t now_ns) override { heard.push_back(now_ns); }
  std::vector<int64_t> heard;
};

TEST_F(Clock, ObserverHearsTheTimeBeforeEachStepAndAResetStartsAfresh) {
  Steps steps;
  vpc::set_clock_observer(&steps);
  port_out(0x80, 0);
  vpc::count_down_passes(2);
  vpc::idle_clock_until(1'000'000);
  vpc::idle_clock_until(10);  // already past: no step
  EXPECT_EQ(steps.heard, (std::vector<int64_t>{0, 2'000, 5'000}));
  EXPECT_EQ(vpc::emulated_now_ns(), 1'000'000);
  vpc::set_clock_speed_step(FASTEST);
  vpc::reset_machine();
  EXPECT_EQ(vpc::emulated_now_ns(), 0);
  EXPECT_EQ(vpc::clock_speed_step(), vpc::DEFAULT_SPEED_STEP);
  port_out(0x80, 0);
  EXPECT_EQ(steps.heard.size(), 3u) << "a reset removes the observer";
}

TEST_F(Clock, TheSpeedStaysWithinItsSteps) {
  vpc::set_clock_speed_step(99);
  EXPECT_EQ(vpc::clock_speed_step(), FASTEST);
  EXPECT_DOUBLE_EQ(vpc::clock_speed_factor(), 16.0);
  vpc::set_clock_speed_step(-3);
  EXPECT_EQ(vpc::clock_speed_step(), SLOWEST);
  EXPECT_DOUBLE_EQ(vpc::clock_speed_factor(), 0.125);
}

}  // namespace
