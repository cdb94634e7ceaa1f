// The speaker on SDL2 audio: 48 kHz mono, the synthesis rendered in the device's callback.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "frontends/speaker/speaker_audio.h"
#include "frontends/speaker/speaker_stream.h"

namespace vpc {

namespace {

// Per device callback: 5.3 ms at 48 kHz. A speaker change waits up to one buffer to be taken (none
// when it wakes the sleeping device) and is placed about a buffer and the timeline's margin
// ahead, so the port write sounds within about 20 ms, besides what the sound server holds.
constexpr int AUDIO_BUFFER_SAMPLES = 256;

}  // namespace

struct SpeakerAudio::Impl {
  SDL_AudioDeviceID device = 0;
  // The program's thread puts the speaker's changes in; the device's callback renders from it,
  // and sleeps inside while the speaker is silent (SDL's device thread then waits for the
  // callback instead of writing silence a buffer at a time).
  SpeakerStream stream;

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<Impl*>(user);
    self->stream.fill(reinterpret_cast<float*>(stream),
                      static_cast<size_t>(length) / sizeof(float));
  }
};

namespace {

// Sound libraries complain on standard error when a machine has no sound card; a machine without
// one simply runs silently, so their complaints are kept from the program's standard error while
// the device is looked for.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null_fd >= 0) {
      dup2(null_fd, STDERR_FILENO);
    }
    if (null_fd >= 0) {
      close(null_fd);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  SDL_AudioSpec want{};
  want.freq = AUDIO_SAMPLE_RATE_HZ;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = AUDIO_BUFFER_SAMPLES;
  want.callback = &Impl::callback;
  want.userdata = impl.get();
  SDL_AudioSpec have{};
  impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (impl->device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(impl->device, 0);
  return std::unique_ptr<SpeakerAudio>(new SpeakerAudio(std::move(impl)));
}

SpeakerAudio::~SpeakerAudio() {
  set_speaker_listener(nullptr);
  // Closing joins the device's thread, which may be asleep in the callback: released first.
  impl_->stream.close();
  SDL_CloseAudioDevice(impl_->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SpeakerAudio::listen(Pacer& pacer) {
  set_speaker_listener([this, &pacer](const SpeakerState& state) {
    on_speaker(state, pacer.now_ns());
    pacer.skip_host_time();
  });
}

void SpeakerAudio::on_speaker(const SpeakerState& state, int64_t emulated_ns) {
  impl_->stream.change(emulated_ns, state.sounding ? state.frequency_hz : 0.0);
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
