// The one emulated clock: the table of what each operation costs, and the clock's steps.
#include "platform/clock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/machine_state.h"

namespace vpc {

namespace {

// What each platform operation costs the emulated machine: a BIOS or graphics-library call on an
// early-1990s PC with a VGA card. The fixed part covers the call; the per-unit part the work.
// The program's own code between these calls is charged as stretched host time, by the ratio of
// loop passes; but a period machine without a maths coprocessor spent far longer on floating
// point, relative to a loop pass, than a modern processor does. The simulation's sweep (three
// motion formulas, six wall tests and a projection per ball, in software floating point) took it
// milliseconds: that time is charged to the keyboard test that closes each sweep.
struct OpCost {
  Op op;
  const char* unit;  // what the units of an operation count
  int64_t fixed_ns;
  int64_t per_unit_ns;
};
constexpr OpCost OP_COSTS[] = {
    // op                 unit          fixed_ns     per_unit_ns
    {Op::set_mode, "call", 10'000'000, 0},
    {Op::video_config, "call", 5'000, 0},
    {Op::set_color, "call", 5'000, 0},
    {Op::set_text_position, "call", 20'000, 0},
    {Op::write_char, "character", 20'000, 100'000},
    {Op::clear_screen, "call", 5'000'000, 0},
    {Op::set_view_origin, "call", 5'000, 0},
    {Op::move_to, "call", 5'000, 0},
    {Op::line, "pixel", 100'000, 5'000},
    {Op::rectangle, "pixel", 100'000, 5'000},
    {Op::set_pixel, "call", 100'000, 0},
    {Op::key_wait, "call", 50'000, 0},
    {Op::key_test, "call", 2'500'000, 0},  // with the sweep's floating point, see above
    {Op::port_in, "call", 2'000, 0},
    {Op::port_out, "call", 2'000, 0},
    {Op::console, "call", 200'000, 0},
    {Op::tick_wait, "tick", 0, 54'925'494},  // 65536 timer clocks at 1193180 Hz
};

// The table is read by the operation's number: every operation has its row, at its number. An
// operation added without a row fails to build here instead of costing nothing.
constexpr bool every_operation_has_its_row() {
  if (std::size(OP_COSTS) != OP_COUNT) {
    return false;
  }
  for (size_t i = 0; i < OP_COUNT; ++i) {
    if (static_cast<size_t>(OP_COSTS[i].op) != i) {
      return false;
    }
  }
  return true;
}
static_assert(every_operation_has_its_row(), "OP_COSTS needs one row per Op, in Op's order");

// A step of emulated time at the machine's speed, rounded to whole ns (the default speed's
// factor 1 divides nothing).
int64_t at_speed(const ClockState& clock, double ns) {
  return clock.speed_factor == 1.0 ? std::llround(ns) : std::llround(ns / clock.speed_factor);
}

void advance(ClockState& clock, int64_t by_ns) {
  if (clock.observer != nullptr) {
    clock.observer->before_advance(clock.now_ns);
  }
  clock.now_ns += by_ns;
}

}  // namespace

int64_t operation_cost_ns(Op op, uint32_t units) {
  const auto row = static_cast<size_t>(op);
  if (row >= OP_COUNT) {
    return 0;  // Op::count is no operation
  }
  const OpCost& cost = OP_COSTS[row];
  return cost.fixed_ns + cost.per_unit_ns * static_cast<int64_t>(units);
}

int64_t emulated_now_ns() {
  return machine().clock.now_ns;
}

void advance_clock_ns(int64_t by_ns) {
  if (by_ns > 0) {
    advance(machine().clock, by_ns);
  }
}

void idle_clock_until(int64_t at_ns) {
  ClockState& clock = machine().clock;
  if (at_ns > clock.now_ns) {
    advance(clock, at_ns - clock.now_ns);
  }
}

void set_clock_speed_step(int step) {
  ClockState& clock = machine().clock;
  clock.speed_step = std::clamp<int>(step, 0, std::size(SPEED_STEPS) - 1);
  clock.speed_factor = SPEED_STEPS[clock.speed_step];
}

int clock_speed_step() {
  return machine().clock.speed_step;
}

double clock_speed_factor() {
  return machine().clock.speed_factor;
}

void set_clock_observer(ClockObserver* observer) {
  machine().clock.observer = observer;
}

void charge_operation(Op op, uint32_t units) {
  ClockState& clock = machine().clock;
  advance(clock, at_speed(clock, static_cast<double>(operation_cost_ns(op, units))));
}

void charge_busy_loop(int16_t passes) {
  if (passes > 0) {
    ClockState& clock = machine().clock;
    advance(clock, at_speed(clock, static_cast<double>(passes) * EMULATED_LOOP_PASS_NS));
  }
}

}  // namespace vpc
