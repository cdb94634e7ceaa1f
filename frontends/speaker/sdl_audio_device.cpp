// The speaker on SDL2 audio: 48 kHz mono, the synthesis rendered in the device's callback. SDL
// says nothing of what its driver or a sound server holds: a buffer is taken as heard right after
// the one before, or one buffer after its callback when the device slept through a silence or fell
// far behind. Where a sound server stands behind SDL, the PulseAudio device
// (pulse_audio_device.cpp), which measures it, comes first.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frontends/speaker/speaker_device.h"
#include "frontends/speaker/speaker_stream.h"

namespace vpc {

namespace {

// Per device callback: 5.3 ms at 48 kHz. A speaker change waits up to one buffer to be taken (none
// when it wakes the sleeping device) and is placed about a buffer and the timeline's margin
// ahead, so the port write sounds within about 20 ms, besides what the sound server holds.
constexpr int AUDIO_BUFFER_SAMPLES = 256;
constexpr int64_t AUDIO_BUFFER_NS =
    int64_t{AUDIO_BUFFER_SAMPLES} * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;

// Behind by this much, the card has played all it held: the stream starts afresh.
constexpr int64_t RUN_DRY_NS = 20'000'000;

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

class SdlDevice : public SpeakerDevice {
 public:
  ~SdlDevice() override {
    // Closing joins the device's thread, which may be asleep in the callback: released first.
    stream_.close();
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open() {
    SDL_AudioSpec want{};
    want.freq = AUDIO_SAMPLE_RATE_HZ;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = AUDIO_BUFFER_SAMPLES;
    want.callback = &SdlDevice::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
              int64_t posted_ns) override {
    stream_.change(emulated_ns, frequency_hz, due_ns, posted_ns);
  }

 private:
  // The program's thread puts the speaker's changes in; the device's callback renders from it,
  // and sleeps inside while the speaker is silent (SDL's device thread then waits for the
  // callback instead of writing silence a buffer at a time).
  static void callback(void* user, Uint8* samples, int length) {
    auto* self = static_cast<SdlDevice*>(user);
    const size_t count = static_cast<size_t>(length) / sizeof(float);
    auto* out = reinterpret_cast<float*>(samples);
    self->stream_.fill(out, count, [self, count] {
      // Buffer after buffer while the device keeps up; a driver that comes a little late for
      // every buffer still plays them one after the other, unless silence came between (a card
      // plays silence while it waits) or it fell behind by more than a card holds. After a sleep
      // through a silence, from a buffer later than now.
      const int64_t now = host_monotonic_ns();
      const int64_t start = now + AUDIO_BUFFER_NS;
      if (self->next_heard_ns_ < start &&
          (self->last_silent_ || self->next_heard_ns_ < start - RUN_DRY_NS)) {
        self->next_heard_ns_ = start;
      }
      const RenderClock clock{self->next_heard_ns_, now};
      self->next_heard_ns_ += static_cast<int64_t>(count) * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;
      return clock;
    });
    self->last_silent_ = std::all_of(
        out, out + count, [](float v) { return v < SILENCE_LEVEL && v > -SILENCE_LEVEL; });
  }

  SDL_AudioDeviceID device_ = 0;
  SpeakerStream stream_;
  // The device's thread's own: when the next buffer is heard, and whether the last was silent.
  int64_t next_heard_ns_ = 0;
  bool last_silent_ = true;
};

}  // namespace

bool sdl_device_preferred() {
  // A driver asked for by name (the disk writer of the tests, ALSA) is SDL's to open.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver != nullptr && *driver != '\0' && std::strcmp(driver, "pulseaudio") != 0 &&
         std::strcmp(driver, "pipewire") != 0;
}

std::unique_ptr<SpeakerDevice> open_sdl_device() {
  QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return nullptr;
  }
  auto device = std::make_unique<SdlDevice>();
  if (!device->open()) {
    return nullptr;
  }
  return device;
}

}  // namespace vpc
