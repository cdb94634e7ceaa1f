/*
 * Gives the program one key at a time, measuring each key's delay in keyboard tests and emulated
 * time since the last delivery. next_ and next_delay_ walk the keys and the delays side by side,
 * and only deliver moves them.
 */
#include "frontends/headless/script_frontend.h"

#include "platform/keys.h"
#include "platform/process.h"

namespace vpc::headless {

void ScriptFrontend::wait_for_key() {
  // A read does not wait out a polls delay: the key is there at once. A wait is idled out.
  clock_.idle_until(delivered_at_ns_ + next_delay().wait_ns);
  if (next_ < script_.keys.size()) {
    deliver();
    return;
  }
  end_process(STATUS_SCRIPT_ENDED);
}

ScriptDelay ScriptFrontend::next_delay() const {
  if (next_ >= script_.keys.size()) {
    return ScriptDelay{next_, script_.trailing_polls, script_.trailing_wait_ns};
  }
  if (next_delay_ < script_.delays.size() && script_.delays[next_delay_].key == next_) {
    return script_.delays[next_delay_];
  }
  // A key without a delay entry arrives at the first keyboard test.
  return ScriptDelay{next_, 1, 0};
}

void ScriptFrontend::poll_keys() {
  ++polls_seen_;
  const ScriptDelay delay = next_delay();
  if (polls_seen_ < delay.polls || clock_.now_ns() < delivered_at_ns_ + delay.wait_ns) {
    return;
  }
  if (next_ >= script_.keys.size()) {
    // deliver below relies on this not returning: no key is left at next_.
    end_process(STATUS_SCRIPT_ENDED);
  }
  deliver();
}

void ScriptFrontend::deliver() {
  // Compared before next_ moves on, or the used entry would block the later ones.
  if (next_delay_ < script_.delays.size() && script_.delays[next_delay_].key == next_) {
    ++next_delay_;
  }
  push_key(script_.keys[next_]);
  ++next_;
  polls_seen_ = 0;
  delivered_at_ns_ = clock_.now_ns();
}

}  // namespace vpc::headless
