#include "frontends/speaker/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace vpc {

SpeakerStream::SpeakerStream(int sample_rate_hz, int64_t keep_running_ns)
    : timeline_(sample_rate_hz),
      keep_running_samples_(keep_running_ns * sample_rate_hz / 1'000'000'000) {}

void SpeakerStream::change(int64_t emulated_ns, double frequency_hz) {
  change(emulated_ns, frequency_hz, -1, -1);
}

void SpeakerStream::change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
                           int64_t posted_ns) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (due_ns >= 0) {
      restart_on_wake_ = false;
    }
    if (asleep_) {
      asleep_ = false;
      if (restart_on_wake_) {
        timeline_.restart();
      }
      wake = true;
    }
    if (due_ns >= 0) {
      timeline_.change(emulated_ns, frequency_hz, due_ns, posted_ns);
    } else {
      timeline_.change(emulated_ns, frequency_hz);
    }
  }
  if (wake) {
    wake_.notify_one();
  }
}

bool SpeakerStream::died_away(const float* samples, size_t count) {
  const bool silent = timeline_.quiet() && std::all_of(samples, samples + count, [](float v) {
                        return std::fabs(v) < SILENCE_LEVEL;
                      });
  if (!silent) {
    silent_buffers_ = 0;
    silent_samples_ = 0;
    sounded_ = true;
    return false;
  }
  silent_buffers_ = std::min(silent_buffers_ + 1, SILENT_BUFFERS_BEFORE_SLEEP);
  silent_samples_ = std::min(silent_samples_ + static_cast<int64_t>(count), keep_running_samples_);
  return silent_buffers_ >= SILENT_BUFFERS_BEFORE_SLEEP &&
         (!sounded_ || silent_samples_ >= keep_running_samples_);
}

void SpeakerStream::fill(float* out, size_t count) {
  fill_with(out, count, [this](float* o, size_t n) { timeline_.render(o, n); });
}

bool SpeakerStream::sleep_until_change() {
  std::unique_lock lock(mutex_);
  if (closed_ || timeline_.has_queued()) {
    return false;
  }
  asleep_ = true;
  ++sleeps_;
  wake_.wait(lock, [this] { return !asleep_ || closed_; });
  if (closed_) {
    asleep_ = false;
    return false;
  }
  return true;
}

void SpeakerStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

bool SpeakerStream::asleep() {
  std::lock_guard lock(mutex_);
  return asleep_;
}

int64_t SpeakerStream::sleeps() {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace vpc
