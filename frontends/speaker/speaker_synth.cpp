#include "frontends/speaker/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vpc {

namespace {

// Harmonics of the square wave are kept up to BAND_TOP_HZ and faded out from BAND_FADE_HZ on, so
// that no partial reaches half the sample rate (the highest tone, 8008 Hz, keeps its fundamental
// only) and a pitch change does not switch a partial on or off abruptly.
constexpr double BAND_FADE_HZ = 16000.0;
constexpr double BAND_TOP_HZ = 20000.0;
// Pole of the DC blocker (about 8 Hz at 48 kHz).
constexpr double DC_BLOCKER_POLE = 0.999;

double harmonic_weight(double harmonic_hz) {
  if (harmonic_hz >= BAND_TOP_HZ) {
    return 0.0;
  }
  if (harmonic_hz <= BAND_FADE_HZ) {
    return 1.0;
  }
  double t = (harmonic_hz - BAND_FADE_HZ) / (BAND_TOP_HZ - BAND_FADE_HZ);
  return 0.5 * (1.0 + std::cos(std::numbers::pi * t));
}

}  // namespace

SpeakerSynth::SpeakerSynth(int sample_rate_hz) : sample_rate_hz_(sample_rate_hz) {}

void SpeakerSynth::change(int64_t at_sample, double frequency_hz) {
  if (next_pending_ == pending_.size()) {
    pending_.clear();
    next_pending_ = 0;
  }
  pending_.push_back({at_sample, frequency_hz});
}

float SpeakerSynth::next_sample() {
  while (next_pending_ < pending_.size() && pending_[next_pending_].at_sample <= rendered_) {
    const Change& c = pending_[next_pending_++];
    sounding_ = c.frequency_hz > 0;
    if (sounding_) {
      frequency_hz_ = c.frequency_hz;
    }
  }
  const double ramp_step = 1.0e9 / (SPEAKER_RAMP_NS * sample_rate_hz_);
  envelope_ =
      sounding_ ? std::min(1.0, envelope_ + ramp_step) : std::max(0.0, envelope_ - ramp_step);

  double wave = 0.0;
  if (envelope_ > 0.0) {
    // Band-limited square: 4/pi * sum over odd k of sin(k theta) / k, the partials by the
    // recurrence sin((k + 2) theta) = 2 cos(2 theta) sin(k theta) - sin((k - 2) theta).
    const double theta = 2.0 * std::numbers::pi * phase_;
    const double s1 = std::sin(theta);
    const double two_cos2 = 2.0 * (1.0 - 2.0 * s1 * s1);
    double prev = -s1;  // sin(-theta)
    double cur = s1;
    for (int k = 1;; k += 2) {
      double weight = harmonic_weight(k * frequency_hz_);
      if (weight == 0.0) {
        break;
      }
      wave += weight * cur / k;
      double next = two_cos2 * cur - prev;
      prev = cur;
      cur = next;
    }
    wave *= 4.0 / std::numbers::pi * envelope_;
    phase_ += frequency_hz_ / sample_rate_hz_;
    phase_ -= std::floor(phase_);
  } else {
    // A new tone starts at the start of a cycle, where the wave is at 0.
    phase_ = 0.0;
  }
  wave *= SPEAKER_LEVEL;
  dc_out_ = wave - dc_in_ + DC_BLOCKER_POLE * dc_out_;
  dc_in_ = wave;
  ++rendered_;
  return static_cast<float>(dc_out_);
}

void SpeakerSynth::render(float* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    out[i] = next_sample();
  }
}

SpeakerTimeline::SpeakerTimeline(int sample_rate_hz, double delay_ns)
    : sample_rate_hz_(sample_rate_hz), delay_ns_(delay_ns), synth_(sample_rate_hz) {}

void SpeakerTimeline::change(int64_t emulated_ns, double frequency_hz) {
  std::lock_guard lock(mutex_);
  inbox_.push_back({emulated_ns, frequency_hz});
}

int64_t SpeakerTimeline::natural_sample(int64_t emulated_ns) const {
  return anchor_sample_ +
         static_cast<int64_t>(
             std::llround(static_cast<double>(emulated_ns - anchor_ns_) * sample_rate_hz_ / 1e9));
}

void SpeakerTimeline::place_held(int64_t next_sample, int64_t buffer_samples) {
  auto samples = [this](double ns) {
    return static_cast<int64_t>(std::llround(ns * sample_rate_hz_ / 1e9));
  };
  const int64_t delay_samples = buffer_samples + samples(delay_ns_);
  const int64_t min_silence = samples(MIN_SILENCE_NS);
  while (!held_.empty()) {
    const Change change = held_.front();
    if (!anchored_) {
      anchored_ = true;
      anchor_ns_ = change.emulated_ns;
      anchor_sample_ = next_sample + delay_samples;
    }
    if (change.frequency_hz > 0 && held_.size() < 2) {
      // A tone whose end has not come yet: rendered only once its length is known.
      if (held_since_ < 0) {
        held_since_ = next_sample;
      }
      if (next_sample - held_since_ < samples(MAX_TONE_HOLD_NS)) {
        break;
      }
    }
    held_since_ = -1;
    int64_t at = natural_sample(change.emulated_ns);
    if (change.frequency_hz > 0 && !sounding_) {
      if (at < next_sample) {
        // It would land in audio already rendered: the tone, and all after it, moves later.
        anchor_sample_ += next_sample - at;
        at = next_sample;
      } else if (at - next_sample > delay_samples) {
        // Further ahead than the aim (the stream ran slower than the emulated clock): the
        // silence before gives back a share of itself, never below MIN_SILENCE_NS.
        const int64_t silence = at - silent_since_;
        const int64_t give = std::min({at - next_sample - delay_samples,
                                       silence / SILENCE_SHARE_TO_SHRINK, silence - min_silence});
        if (give > 0) {
          anchor_sample_ -= give;
          at -= give;
        }
      }
    } else {
      // A tone's end (or a change of pitch while it sounds) was known before the tone was
      // placed, so it lands after it; the clamp only keeps the order whatever comes.
      at = std::max(at, next_sample);
    }
    held_.pop_front();
    if (change.frequency_hz <= 0 && !sounding_) {
      continue;  // silent, and silent it stays (a new divisor while the speaker is off)
    }
    synth_.change(at, change.frequency_hz);
    if (keep_placements_) {
      placements_.push_back({change.emulated_ns, at, change.frequency_hz});
    }
    if (sounding_ && change.frequency_hz <= 0) {
      silent_since_ = at;
    }
    sounding_ = change.frequency_hz > 0;
  }
}

bool SpeakerTimeline::has_queued() {
  std::lock_guard lock(mutex_);
  return !inbox_.empty();
}

void SpeakerTimeline::restart() {
  std::lock_guard lock(mutex_);
  restart_ = true;
}

void SpeakerTimeline::render(float* out, size_t count) {
  {
    std::lock_guard lock(mutex_);
    taken_.swap(inbox_);
    if (restart_) {
      restart_ = false;
      anchored_ = false;
      // What waited from before the stream stood still (a tone whose end never came, because
      // the sound was off when it did) can no longer sound in its time: it goes, and a tone
      // left sounding stops, with its fade.
      held_.clear();
      held_since_ = -1;
      if (sounding_ && !synth_.has_pending()) {
        synth_.change(synth_.rendered(), 0.0);
        sounding_ = false;
        silent_since_ = synth_.rendered();
      }
    }
  }
  held_.insert(held_.end(), taken_.begin(), taken_.end());
  taken_.clear();
  place_held(synth_.rendered(), static_cast<int64_t>(count));
  synth_.render(out, count);
}

}  // namespace vpc
