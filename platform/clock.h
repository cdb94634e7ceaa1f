// The one emulated clock of the virtual PC. The program has no clock of its own: its tones are
// busy loops and its animation runs as fast as the machine. The virtual PC therefore counts the
// time a period machine would have taken, and everything that shows the run (the speaker, the
// pictures, the capture) reads this one clock.
//
// The clock advances by
//  - the cost of every platform operation, from one table of costs (operation_cost_ns), as the
//    operation reports itself, and
//  - EMULATED_LOOP_PASS_NS for every pass of a tone's busy loop, before the loop runs,
// both divided by the machine's speed factor and rounded to whole ns step by step, so that the
// same operations give the same time on any host. A paced front-end (pace.h) adds the program's
// own arithmetic between operations as stretched host time; an offline run adds only the time
// the machine idles waiting for a key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace vpc {

// The emulated machine at its default speed: one pass of the tone's empty busy loop.
constexpr double EMULATED_LOOP_PASS_NS = 1500.0;

// Turbo steps: factors on the emulated machine's speed, slowest first.
constexpr double SPEED_STEPS[] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
constexpr int DEFAULT_SPEED_STEP = 3;  // 1.0: the default machine

// Emulated time one platform operation takes at the default speed (fixed part plus units times
// the per-unit part; the table in clock.cpp names each operation's unit).
int64_t operation_cost_ns(Op op, uint32_t units);

// Hears the clock before each step forward, so that whatever fell due up to then (pictures,
// sound of a capture) is taken while the screen still shows it.
class ClockObserver {
 public:
  virtual ~ClockObserver() = default;
  virtual void before_advance(int64_t now_ns) = 0;
};

// The clock's record, held by the machine. A reset sets it to 0 at the default speed with no
// observer.
struct ClockState {
  int64_t now_ns = 0;
  int speed_step = DEFAULT_SPEED_STEP;
  double speed_factor = 1.0;  // SPEED_STEPS[speed_step]
  ClockObserver* observer = nullptr;
};

// The emulated clock now, in ns since the machine was last reset.
int64_t emulated_now_ns();
// Moves the clock on by this much (nothing for 0 or less); the observer hears it first.
void advance_clock_ns(int64_t by_ns);
// The machine idles (waits for a key) until this time; nothing if it is already past.
void idle_clock_until(int64_t at_ns);
// The machine's speed: an index into SPEED_STEPS (clamped to it), and its factor.
void set_clock_speed_step(int step);
int clock_speed_step();
double clock_speed_factor();
void set_clock_observer(ClockObserver* observer);

// What an operation and a busy loop put on the clock at the machine's speed: the platform's
// services call these as they run (a test that plays a front-end's part may call them too).
void charge_operation(Op op, uint32_t units = 1);
void charge_busy_loop(int16_t passes);

}  // namespace vpc
