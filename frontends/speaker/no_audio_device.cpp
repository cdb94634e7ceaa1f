// A build without a sound device (no SDL2): the speaker is silent.
#include "frontends/speaker/speaker_audio.h"

namespace vpc {

struct SpeakerAudio::Impl {};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  return nullptr;
}

SpeakerAudio::~SpeakerAudio() = default;

void SpeakerAudio::listen(Pacer& /*pacer*/) {}

void SpeakerAudio::on_speaker(const SpeakerState& /*state*/, int64_t /*emulated_ns*/) {}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
