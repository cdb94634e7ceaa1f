// The speaker as the page's audio worklet drives it: the same timeline and band-limited synthesis
// as the window's sound, compiled into a module of its own that the worklet instantiates. The
// page posts the speaker's changes stamped on the emulated clock; the timeline places them on
// the worklet's samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frontends/speaker/speaker_synth.h"

namespace {

// The worklet renders 128 samples at a time; room for more in case a browser asks for them.
constexpr int RENDER_MAX_SAMPLES = 4096;
float render_buffer[RENDER_MAX_SAMPLES];
std::unique_ptr<vpc::SpeakerTimeline> timeline;

vpc::SpeakerTimeline& the_timeline() {
  if (!timeline) {
    timeline = std::make_unique<vpc::SpeakerTimeline>();
    timeline->keep_placements(true);
  }
  return *timeline;
}

}  // namespace

extern "C" {

// A fresh, silent speaker at this sample rate; sample positions count from 0 again.
void speaker_timeline_reset(int sample_rate_hz) {
  timeline = std::make_unique<vpc::SpeakerTimeline>(sample_rate_hz > 0 ? sample_rate_hz
                                                                       : vpc::AUDIO_SAMPLE_RATE_HZ);
  timeline->keep_placements(true);
}

// From emulated_ns on, the speaker sounds frequency_hz (0: silent). Stamps come as doubles,
// exact up to 2^53 ns, so that the worklet needs no 64-bit integers.
void speaker_timeline_change(double emulated_ns, double frequency_hz) {
  the_timeline().change(static_cast<int64_t>(emulated_ns), frequency_hz);
}

// The stream stood still (sound switched off, then on): the next change is placed afresh.
void speaker_timeline_restart() {
  the_timeline().restart();
}

// Renders the next count samples (at most RENDER_MAX_SAMPLES) and returns where they are.
float* speaker_timeline_render(int count) {
  const int n = std::clamp(count, 0, RENDER_MAX_SAMPLES);
  the_timeline().render(render_buffer, static_cast<size_t>(n));
  return render_buffer;
}

// Where the changes heard since the last forget were placed, for the page's latency figure:
// how many, and each one's stamp and sample (counted from the first sample rendered).
int speaker_timeline_placed_count() {
  return static_cast<int>(the_timeline().placements().size());
}
double speaker_timeline_placed_ns(int index) {
  return static_cast<double>(
      the_timeline().placements().at(static_cast<size_t>(index)).emulated_ns);
}
double speaker_timeline_placed_sample(int index) {
  return static_cast<double>(the_timeline().placements().at(static_cast<size_t>(index)).at_sample);
}
void speaker_timeline_forget_placed() {
  the_timeline().forget_placements();
}

}  // extern "C"
