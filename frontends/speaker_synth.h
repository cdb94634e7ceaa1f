// The PC speaker's sound, computed without any sound device: the speaker's changes (on, off,
// frequency), stamped on the emulated clock, become a band-limited square wave at
// AUDIO_SAMPLE_RATE_HZ, with no aliasing up to the highest tones, no DC, and short ramps so that
// starting and stopping add no click. Whatever plays or stores the sound (a sound card, a
// browser's audio worklet, a WAV file) renders it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpc {

constexpr int AUDIO_SAMPLE_RATE_HZ = 48000;
constexpr float SPEAKER_LEVEL = 0.25f;       // amplitude of the square wave, full scale = 1
constexpr double SPEAKER_RAMP_NS = 1.0e6;    // fade in and out at start and stop of a tone
constexpr double AUDIO_LATENCY_NS = 12.0e6;  // aim: port write to sound, besides the buffer
constexpr double MIN_SILENCE_NS = 2.0e6;     // a drift correction shortens a pause to no less

// The speaker's sound, one sample at a time, from frequency changes placed on sample positions.
// Pure computation: the audio device's callback drives it, and so do the tests.
class SpeakerSynth {
 public:
  explicit SpeakerSynth(int sample_rate_hz = AUDIO_SAMPLE_RATE_HZ);

  // From sample position at_sample on (counted from the first sample rendered), the speaker
  // sounds frequency_hz (0 = silent). Changes must come in order of position; a change placed
  // before the next sample to render takes effect at that sample.
  void change(int64_t at_sample, double frequency_hz);
  // Renders the next count samples (in -1 to 1) and moves on.
  void render(float* out, size_t count);
  int64_t rendered() const { return rendered_; }

 private:
  struct Change {
    int64_t at_sample;
    double frequency_hz;
  };
  float next_sample();

  double sample_rate_hz_;
  std::vector<Change> pending_;  // in order of position
  size_t next_pending_ = 0;
  int64_t rendered_ = 0;
  double frequency_hz_ = 0;  // the tone being played (kept through the fade-out)
  bool sounding_ = false;    // the speaker's state: fade towards 1 while on, towards 0 while off
  double phase_ = 0;         // of the fundamental, in cycles, 0 to 1
  double envelope_ = 0;      // 0 to 1
  double dc_in_ = 0, dc_out_ = 0;  // DC blocker state
};

// Places changes stamped on the emulated clock onto the audio stream: the first change after a
// silence is placed AUDIO_LATENCY_NS after the stream's current position, the changes after it
// keep their distances on the emulated clock, so tone lengths stay exact whatever the buffering.
// When the stream and the emulated clock drift apart by more than the latency, the next change
// after a silence starts afresh, keeping at least MIN_SILENCE_NS of the silence before it.
class SpeakerSchedule {
 public:
  explicit SpeakerSchedule(int sample_rate_hz = AUDIO_SAMPLE_RATE_HZ);
  // stream_now_sample: where the audio stream stands now (what has been played so far).
  // Returns the sample position at which the change is to sound.
  int64_t place(int64_t emulated_ns, bool sounding, int64_t stream_now_sample);

 private:
  double sample_rate_hz_;
  bool anchored_ = false;
  bool sounding_ = false;
  int64_t anchor_ns_ = 0;
  int64_t anchor_sample_ = 0;
  int64_t last_sample_ = 0;
};

}  // namespace vpc
