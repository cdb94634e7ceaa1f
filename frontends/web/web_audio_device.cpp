// The PC speaker on the page's Web Audio: the speaker's changes, stamped on the emulated clock,
// are posted to the page's audio worklet, whose speaker timeline places them on its samples and
// renders them with the same synthesis as the sound card's (web_speaker.cpp). Until the page
// has sound (a click or key first, and not switched off), the program runs silently.
#include <cstdint>
#include <memory>

#include "frontends/speaker/speaker_audio.h"
#include "platform/pace.h"

// The page's side (library.js).
extern "C" {
int web_audio_generation();
void web_audio_restart();
void web_audio_change(double emulated_ns, double frequency_hz, double due_ns, double posted_ns);
}

namespace vpc {

struct SpeakerAudio::Impl {
  int generation = 0;      // of the page's audio stream that the changes go to
  Pacer* pacer = nullptr;  // whose clock the changes are due on
};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  return std::unique_ptr<SpeakerAudio>(new SpeakerAudio(std::make_unique<Impl>()));
}

SpeakerAudio::~SpeakerAudio() {
  set_speaker_listener(nullptr);
}

void SpeakerAudio::listen(Pacer& pacer) {
  impl_->pacer = &pacer;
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
  if (generation != impl_->generation) {
    // A new audio stream (sound turned on, or on again after standing still): the timeline
    // places the next change afresh instead of at its distance from the last one heard.
    web_audio_restart();
    impl_->generation = generation;
  }
  // The host clock here is the page's performance.now (in ns): each change goes with the time
  // its emulated instant is due at, so the worklet keeps one offset from the emulated clock
  // whatever its context did meanwhile (suspended through a silence, resumed late).
  const int64_t now = system_host_clock().real_ns();
  const int64_t due = impl_->pacer != nullptr ? impl_->pacer->real_ns_at(emulated_ns) : now;
  web_audio_change(static_cast<double>(emulated_ns), state.sounding ? state.frequency_hz : 0.0,
                   static_cast<double>(due), static_cast<double>(now));
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
