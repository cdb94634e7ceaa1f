#include "frontends/shared/paced_frontend.h"

#include <algorithm>

#include "frontends/shared/ending.h"
#include "frontends/shared/frontend_settings.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/standard_output.h"

namespace vpc {

int64_t monotonic_ns() {
  return system_host_clock().real_ns();
}

int wake_wait_ms(int64_t deadline_ns, int64_t now_ns) {
  return static_cast<int>(
      std::clamp<int64_t>((deadline_ns - now_ns) / 1'000'000 + 1, 1, MAX_WAKE_WAIT_MS));
}

PacedFrontend::PacedFrontend(int64_t present_interval_ns)
    : present_interval_ns_(present_interval_ns) {}

bool PacedFrontend::start() {
  if (!open()) {
    return false;
  }
  set_frontend(this);
  return true;
}

void PacedFrontend::start_pacing(HostClock& clock, bool sleep_in_input_waits) {
  pacer_ = std::make_unique<Pacer>(clock, calibrate_host(clock));
  pacer_->set_speed_step(frontend_settings().speed_step);
  pacer_->set_sleep_threshold_ns(present_interval_ns_);
  // On the host's own clock the pacer's sleeps are waits for input, so that a key or a close is
  // seen at once. A front-end with a clock of its own (the browser's, whose sleep yields to the
  // page) sleeps by that clock.
  if (sleep_in_input_waits || &clock == &system_host_clock()) {
    // What ended the wait is read at once: left unread, it would end every later wait at once too,
    // and the program would run on ahead of real time until the next poll.
    pacer_->set_sleeper([this](int64_t duration_ns) {
      wait_for_input(wake_wait_ms(duration_ns, 0));
      poll_input();
    });
  }
  audio_.reset();
  // The device is looked for meanwhile: the first picture and the keys come at once.
  if (!frontend_settings().mute) {
    audio_ = SpeakerAudio::open();
    audio_->listen(*pacer_);
  }
}

void PacedFrontend::set_present_interval_ns(int64_t interval_ns) {
  present_interval_ns_ = interval_ns;
  if (pacer_) {
    pacer_->set_sleep_threshold_ns(interval_ns);
  }
}

void PacedFrontend::begin() {
  shown_any_ = false;
  close_requested_ = false;
  pacer_->resume_after_wait();
}

void PacedFrontend::shut_down() {
  audio_.reset();
  close_device();
  set_frontend(nullptr);
}

void PacedFrontend::end_if_closed() {
  if (const int sig = ending::requested_signal(); sig != 0) {
    // A signal that asked the process to end (noted by its handler): closed in order, then
    // dead by that signal, as any program is.
    flush_standard_output();
    shut_down();
    ending::die_by_signal(sig);
  }
  if (close_requested_) {
    close_requested_ = false;
    // As the menu's EXIT ends it: through the one way out, status 0.
    end_process(0);
  }
}

void PacedFrontend::poll_input() {
  last_poll_ns_ = monotonic_ns();
  if (audio_) {
    // A sound device that has come takes the speaker from here (the pacer sleeps through a tone
    // in here too, so one that comes in the middle of a tone plays the rest of it).
    audio_->poll();
  }
  read_input();
  // Whatever reading input did (a screenshot encoded, a resize handled) was the front-end's own
  // work, not the program's: none of it goes on the emulated clock, wherever the poll came from.
  pacer_->skip_host_time();
}

bool PacedFrontend::picture_pending() const {
  return redraw_ || !shown_any_ || screen_view().generation != shown_generation_;
}

bool PacedFrontend::present_if_due() {
  if (!picture_pending()) {
    return false;
  }
  const int64_t now = monotonic_ns();
  if (now - last_present_ns_ < present_interval_ns_) {
    return false;
  }
  const ScreenView view = screen_view();
  if (!present(view)) {
    return true;
  }
  shown_generation_ = view.generation;
  shown_any_ = true;
  redraw_ = false;
  last_present_ns_ = now;
  return true;
}

int PacedFrontend::next_wake_ms() {
  const int64_t now = monotonic_ns();
  int timeout_ms = -1;
  if (picture_pending()) {
    timeout_ms = wake_wait_ms(last_present_ns_ + present_interval_ns_, now);
  }
  for (const std::optional<int64_t> deadline :
       {input_deadline_ns(), audio_ ? audio_->wake_at_ns() : std::nullopt}) {
    if (deadline) {
      const int input_ms = wake_wait_ms(*deadline, now);
      timeout_ms = timeout_ms < 0 ? input_ms : std::min(timeout_ms, input_ms);
    }
  }
  return timeout_ms;
}

void PacedFrontend::wait_for_key() {
  end_if_closed();
  while (keyboard_empty()) {
    poll_input();
    end_if_closed();
    if (!keyboard_empty()) {
      break;
    }
    present_if_due();
    wait_for_input(next_wake_ms());
  }
  // The emulated machine idled in real time while the program waited.
  pacer_->resume_after_wait();
}

void PacedFrontend::poll_keys() {
  // The key test's own operation has just read input if it was due: the program tests the
  // keyboard every sweep, and a key read within INPUT_POLL_INTERVAL_NS is in time.
  if (monotonic_ns() - last_poll_ns_ >= INPUT_POLL_INTERVAL_NS) {
    poll_input();
  }
  end_if_closed();
}

void PacedFrontend::on_operation(Op op, uint32_t units) {
  end_if_closed();
  pacer_->on_operation(op, units);
  // Not inside a tone or between the port writes that start one: the tone's loop runs
  // undisturbed.
  bool worked = false;
  if (pacer_->at_pause_point()) {
    if (monotonic_ns() - last_poll_ns_ >= INPUT_POLL_INTERVAL_NS) {
      poll_input();
      worked = true;
    }
    worked = present_if_due() || worked;
  }
  // The next picture is drawn on time: the sleep ends when it is due.
  int64_t wake_within_ns = Pacer::NO_DEADLINE_NS;
  if (picture_pending()) {
    wake_within_ns = last_present_ns_ + present_interval_ns_ - monotonic_ns();
  }
  pacer_->pace(worked, wake_within_ns);
}

void PacedFrontend::on_exit(int /*status*/) {
  shut_down();
}

}  // namespace vpc
