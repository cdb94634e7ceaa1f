// The speaker on SDL2 audio: 48 kHz mono, the synthesis rendered in the device's callback.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "frontends/speaker_audio.h"
#include "frontends/speaker_synth.h"

namespace vpc {

namespace {

// Per device callback: 5.3 ms at 48 kHz. A speaker change waits up to one buffer to be taken and
// is placed about a buffer and the timeline's margin ahead, so the port write sounds within
// about 20 ms, besides what the sound server itself holds.
constexpr int AUDIO_BUFFER_SAMPLES = 256;
// The device sleeps once the speaker is off and its sound has died away below this level (about
// -80 dB of full scale: stopping there cannot click) for this many buffers in a row.
constexpr float SILENCE_LEVEL = 1.0e-4f;
constexpr int SILENT_BUFFERS_BEFORE_PAUSE = 2;

}  // namespace

struct SpeakerAudio::Impl {
  SDL_AudioDeviceID device = 0;
  // The program's thread puts the speaker's changes in, the device's callback renders from it.
  SpeakerTimeline timeline;
  // The device sleeps while the speaker is silent (no callbacks, no synthesis) and wakes at the
  // next change; under the mutex, with the timeline's queue.
  std::mutex mutex;
  bool paused = false;
  int silent_buffers = 0;  // the callback's own

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<Impl*>(user);
    auto* samples = reinterpret_cast<float*>(stream);
    const size_t count = static_cast<size_t>(length) / sizeof(float);
    self->timeline.render(samples, count);
    const bool silent =
        self->timeline.quiet() &&
        std::all_of(samples, samples + count, [](float v) { return std::fabs(v) < SILENCE_LEVEL; });
    self->silent_buffers = silent ? self->silent_buffers + 1 : 0;
    if (self->silent_buffers < SILENT_BUFFERS_BEFORE_PAUSE) {
      return;
    }
    {
      std::lock_guard lock(self->mutex);
      if (self->timeline.has_queued()) {
        return;
      }
      self->paused = true;
    }
    self->silent_buffers = 0;
    // From within the callback, under the device's own (recursive) lock: a change queued from
    // now on finds the device paused and wakes it, after this.
    SDL_PauseAudioDevice(self->device, 1);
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
  bool wake = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->paused) {
      // The stream stood still while the device slept: the timeline starts afresh from here.
      impl_->paused = false;
      impl_->timeline.restart();
      wake = true;
    }
    impl_->timeline.change(emulated_ns, state.sounding ? state.frequency_hz : 0.0);
  }
  if (wake) {
    SDL_PauseAudioDevice(impl_->device, 0);
  }
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
