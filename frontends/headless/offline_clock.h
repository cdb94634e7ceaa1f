// The emulated clock of a run that nobody watches in real time (the headless runner): the pace
// model's costs at the machine's speed (the default machine's unless asked) and nothing else. Each
// platform operation costs its entry of the cost table, each pass of a tone's busy loop
// EMULATED_LOOP_PASS_NS, and a wait for a key as long as the script lets the machine idle. No host
// time enters it, so the same key script gives the same timeline on any host, however fast or
// loaded.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/pace.h"

namespace vpc {

class OfflineClock {
 public:
  // Follows the clock: hears the time before each step forward, so that whatever fell due up to
  // then (pictures, sound) is taken while the screen still shows it.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void before_advance(int64_t now_ns) = 0;
  };

  // speed_step: an index into SPEED_STEPS; the costs are divided by its factor.
  explicit OfflineClock(int speed_step = DEFAULT_SPEED_STEP);

  int64_t now_ns() const { return now_ns_; }
  void on_operation(Op op, uint32_t units);
  void on_busy_loop(int16_t passes);
  // The machine idles (waits for a key) until this time; nothing if it is already past.
  void idle_until(int64_t at_ns);
  void set_observer(Observer* observer) { observer_ = observer; }

 private:
  void advance(int64_t by_ns);

  double speed_factor_;
  int64_t now_ns_ = 0;
  Observer* observer_ = nullptr;
};

}  // namespace vpc
