// The PC speaker on the page's Web Audio: the speaker's changes, stamped on the emulated clock,
// are placed on the audio stream's samples here and posted to the page's audio worklet, which
// renders them with the same synthesis as the sound card's (web_speaker.cpp). Until the page
// has sound (a click or key first, and not switched off), the program runs silently.
#include <cstdint>
#include <memory>
#include <optional>

#include "frontends/speaker_audio.h"
#include "frontends/speaker_synth.h"

// The page's side (library.js).
extern "C" {
int web_audio_generation();
int web_audio_rate();
double web_audio_frame();
void web_audio_change(double at_sample, double frequency_hz);
}

namespace vpc {

struct SpeakerAudio::Impl {
  std::optional<SpeakerSchedule> schedule;
  int generation = 0;  // of the page's audio stream that the schedule places on
};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  return std::unique_ptr<SpeakerAudio>(new SpeakerAudio(std::make_unique<Impl>()));
}

SpeakerAudio::~SpeakerAudio() {
  set_speaker_listener(nullptr);
}

void SpeakerAudio::listen(Pacer& pacer) {
  set_speaker_listener([this, &pacer](const SpeakerState& state) {
    on_speaker(state, pacer.now_ns());
    pacer.skip_host_time();
  });
}

void SpeakerAudio::on_speaker(const SpeakerState& state, int64_t emulated_ns) {
  const int generation = web_audio_generation();
  if (generation == 0) {
    return;
  }
  if (generation != impl_->generation || !impl_->schedule) {
    // A new audio stream (sound turned on, or on again): its positions start afresh.
    impl_->schedule.emplace(web_audio_rate());
    impl_->generation = generation;
  }
  const double frequency_hz = state.sounding ? state.frequency_hz : 0.0;
  const int64_t at = impl_->schedule->place(emulated_ns, frequency_hz > 0,
                                            static_cast<int64_t>(web_audio_frame()));
  web_audio_change(static_cast<double>(at), frequency_hz);
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
