// The speaker on SDL2 audio: 48 kHz mono, the synthesis rendered in the device's callback.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "frontends/speaker_audio.h"
#include "frontends/speaker_synth.h"

namespace vpc {

namespace {

constexpr int AUDIO_BUFFER_SAMPLES = 480;  // per device callback: 10 ms at 48 kHz
// The device sleeps once the speaker is off and its sound has died away below this level (about
// -80 dB of full scale: stopping there cannot click) for this many buffers in a row.
constexpr float SILENCE_LEVEL = 1.0e-4f;
constexpr int SILENT_BUFFERS_BEFORE_PAUSE = 2;

}  // namespace

struct SpeakerAudio::Impl {
  struct Change {
    int64_t at_sample;
    double frequency_hz;
  };
  SDL_AudioDeviceID device = 0;
  // Shared between the program's thread and the device's callback, under the mutex: the
  // changes not yet handed to the synthesiser, and where the stream stood at the last callback.
  std::mutex mutex;
  std::vector<Change> inbox;
  SpeakerSchedule schedule;
  int64_t callback_start_sample = 0;
  std::chrono::steady_clock::time_point callback_time = std::chrono::steady_clock::now();
  int buffer_samples = AUDIO_BUFFER_SAMPLES;
  // The device sleeps while the speaker is silent (no callbacks, no synthesis) and wakes at the
  // next change.
  bool paused = false;
  // The callback's own: rendering happens outside the lock, so that a speaker change never waits
  // for a buffer to be computed.
  SpeakerSynth synth;
  std::vector<Change> taken;
  int64_t last_change_sample = 0;  // where the latest change sounds
  bool last_change_on = false;     // whether it turned the speaker on
  int silent_buffers = 0;

  int64_t stream_now_sample() const {
    double elapsed_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - callback_time).count();
    auto ahead = static_cast<int64_t>(elapsed_s * AUDIO_SAMPLE_RATE_HZ);
    return callback_start_sample + std::clamp<int64_t>(ahead, 0, buffer_samples);
  }

  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<Impl*>(user);
    {
      std::lock_guard lock(self->mutex);
      self->callback_time = std::chrono::steady_clock::now();
      self->callback_start_sample = self->synth.rendered();
      self->taken.swap(self->inbox);
    }
    for (const Change& change : self->taken) {
      self->synth.change(change.at_sample, change.frequency_hz);
      self->last_change_sample = change.at_sample;
      self->last_change_on = change.frequency_hz > 0;
    }
    self->taken.clear();
    auto* samples = reinterpret_cast<float*>(stream);
    const size_t count = static_cast<size_t>(length) / sizeof(float);
    self->synth.render(samples, count);
    const bool silent =
        !self->last_change_on &&
        self->synth.rendered() - static_cast<int64_t>(count) >= self->last_change_sample &&
        std::all_of(samples, samples + count, [](float v) { return std::fabs(v) < SILENCE_LEVEL; });
    self->silent_buffers = silent ? self->silent_buffers + 1 : 0;
    if (self->silent_buffers < SILENT_BUFFERS_BEFORE_PAUSE) {
      return;
    }
    {
      std::lock_guard lock(self->mutex);
      if (!self->inbox.empty()) {
        return;
      }
      self->paused = true;
      self->callback_start_sample = self->synth.rendered();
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
  impl->buffer_samples = have.samples;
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
      // The stream stood still at the last buffer played: it goes on from there now.
      impl_->paused = false;
      impl_->callback_time = std::chrono::steady_clock::now();
      wake = true;
    }
    double frequency_hz = state.sounding ? state.frequency_hz : 0.0;
    int64_t at = impl_->schedule.place(emulated_ns, frequency_hz > 0, impl_->stream_now_sample());
    impl_->inbox.push_back({at, frequency_hz});
  }
  if (wake) {
    SDL_PauseAudioDevice(impl_->device, 0);
  }
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
