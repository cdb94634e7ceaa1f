#include "frontends/headless/script_frontend.h"

#include <cstdio>
#include <optional>
#include <string>

#include "frontends/screen_files/screenshot.h"
#include "frontends/shared/options.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace vpc::headless {

namespace {

using key_script::own_key;
using key_script::OwnKey;

void say(const std::string& line) {
  std::fprintf(stderr, "spheratron-headless: %s\n", cli::printable(line).c_str());
}

}  // namespace

void ScriptFrontend::wait_for_key() {
  // A read does not wait out a polls delay: the key is there at once. A wait is idled out. The
  // front-end's own keys are done here and the wait goes on for the next.
  for (;;) {
    clock_.idle_until(delivered_at_ns_ + next_delay().wait_ns);
    if (next_ >= script_.keys.size()) {
      end_process(STATUS_SCRIPT_ENDED);
    }
    if (deliver()) {
      return;
    }
  }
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

bool ScriptFrontend::deliver() {
  if (next_delay_ < script_.delays.size() && script_.delays[next_delay_].key == next_) {
    ++next_delay_;
  }
  const KeyPress key = script_.keys[next_];
  ++next_;
  polls_seen_ = 0;
  delivered_at_ns_ = clock_.now_ns();
  // As at a keyboard, the front-end's own keys never reach the program: the turbo steps change
  // the emulated machine's speed, the screenshot key saves the screen, and full screen has no
  // screen to fill here.
  switch (own_key(key)) {
    case OwnKey::none:
      push_key(key);
      return true;
    case OwnKey::slower:
      set_clock_speed_step(clock_speed_step() - 1);
      return false;
    case OwnKey::faster:
      set_clock_speed_step(clock_speed_step() + 1);
      return false;
    case OwnKey::screenshot: {
      std::string error;
      if (const std::optional<std::string> path = save_screenshot(&error)) {
        say("screenshot saved to " + *path);
      } else {
        say("no screenshot: " + error);
      }
      return false;
    }
    case OwnKey::full_screen:
      return false;
  }
  return false;
}

}  // namespace vpc::headless
