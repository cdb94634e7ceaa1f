// How a run that nobody watches in real time (the headless runner) drives the virtual PC's one
// emulated clock (platform/clock.h): at the machine's speed (the default machine's unless asked),
// with nothing added but the time the machine idles waiting for a key, as long as the script
// lets it. No host time enters the clock, so the same key script gives the same timeline on any
// host, however fast or loaded. It keeps no time of its own.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/machine.h"

namespace vpc {

class OfflineClock {
 public:
  using Observer = ClockObserver;

  // speed_step: an index into SPEED_STEPS, set on the machine's clock. After reset_machine,
  // which sets the default speed.
  explicit OfflineClock(int speed_step = DEFAULT_SPEED_STEP);

  int64_t now_ns() const { return emulated_now_ns(); }
  // The machine idles (waits for a key) until this time; nothing if it is already past.
  void idle_until(int64_t at_ns) { idle_clock_until(at_ns); }
  // The observer hears the machine's clock before each step forward.
  void set_observer(Observer* observer) { set_clock_observer(observer); }
};

}  // namespace vpc
