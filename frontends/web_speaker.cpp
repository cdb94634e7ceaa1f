// The speaker's synthesis as the page's audio worklet drives it: the same band-limited square
// wave as the window's sound, compiled into a module of its own that the worklet instantiates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frontends/speaker_synth.h"

namespace {

// The worklet renders 128 samples at a time; room for more in case a browser asks for them.
constexpr int RENDER_MAX_SAMPLES = 4096;
float render_buffer[RENDER_MAX_SAMPLES];
std::unique_ptr<vpc::SpeakerSynth> synth;

vpc::SpeakerSynth& the_synth() {
  if (!synth) {
    synth = std::make_unique<vpc::SpeakerSynth>();
  }
  return *synth;
}

}  // namespace

extern "C" {

// A fresh, silent speaker at this sample rate; sample positions count from 0 again.
void speaker_synth_reset(int sample_rate_hz) {
  synth = std::make_unique<vpc::SpeakerSynth>(sample_rate_hz > 0 ? sample_rate_hz
                                                                 : vpc::AUDIO_SAMPLE_RATE_HZ);
}

// From sample at_sample on, the speaker sounds frequency_hz (0: silent). Positions come as
// doubles, exact up to 2^53, so that the worklet needs no 64-bit integers.
void speaker_synth_change(double at_sample, double frequency_hz) {
  the_synth().change(static_cast<int64_t>(at_sample), frequency_hz);
}

// Renders the next count samples (at most RENDER_MAX_SAMPLES) and returns where they are.
float* speaker_synth_render(int count) {
  const int n = std::clamp(count, 0, RENDER_MAX_SAMPLES);
  the_synth().render(render_buffer, static_cast<size_t>(n));
  return render_buffer;
}

}  // extern "C"
