#include "frontends/speaker/speaker_stream.h"

#include <algorithm>
#include <cmath>

namespace vpc {

SpeakerStream::SpeakerStream(int sample_rate_hz) : timeline_(sample_rate_hz) {}

void SpeakerStream::change(int64_t emulated_ns, double frequency_hz) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (asleep_) {
      asleep_ = false;
      timeline_.restart();
      wake = true;
    }
    timeline_.change(emulated_ns, frequency_hz);
  }
  if (wake) {
    wake_.notify_one();
  }
}

bool SpeakerStream::died_away(const float* samples, size_t count) {
  const bool silent = timeline_.quiet() && std::all_of(samples, samples + count, [](float v) {
                        return std::fabs(v) < SILENCE_LEVEL;
                      });
  silent_buffers_ = silent ? silent_buffers_ + 1 : 0;
  return silent_buffers_ >= SILENT_BUFFERS_BEFORE_SLEEP;
}

void SpeakerStream::fill(float* out, size_t count) {
  timeline_.render(out, count);
  if (!died_away(out, count)) {
    return;
  }
  {
    std::unique_lock lock(mutex_);
    if (closed_ || timeline_.has_queued()) {
      return;
    }
    asleep_ = true;
    ++sleeps_;
    wake_.wait(lock, [this] { return !asleep_ || closed_; });
    if (closed_) {
      asleep_ = false;
      return;
    }
  }
  // Woken by a change: this buffer (silent so far) is rendered again from it, so that the
  // change is taken at once rather than a buffer later.
  silent_buffers_ = 0;
  timeline_.render(out, count);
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
