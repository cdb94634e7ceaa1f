// A build without SDL2: there is never a window, and the speaker is silent.
#include "frontends/frontends.h"
#include "frontends/speaker_audio.h"

namespace vpc {

std::string_view window_missing() {
  return "this build has no SDL2";
}

bool start_window_frontend() {
  return false;
}

struct SpeakerAudio::Impl {};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  return nullptr;
}

SpeakerAudio::~SpeakerAudio() = default;

void SpeakerAudio::listen(Pacer& /*pacer*/) {}

void SpeakerAudio::on_speaker(const SpeakerState& /*state*/, int64_t /*emulated_ns*/) {}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
