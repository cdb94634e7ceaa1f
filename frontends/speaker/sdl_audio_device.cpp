// The speaker on SDL2 audio: 48 kHz mono, the synthesis rendered in the device's callback. SDL
// says nothing of what its driver or a sound server holds: a buffer is taken as heard right after
// the one before, or, when that one has been heard already (the card ran out: the device slept
// through a silence, or its thread was late), one buffer after its callback, as a card starts. A
// driver that asks for buffers faster than they play (one that writes to a file or a pipe, paced by
// sleeps of whole milliseconds) is held to real time in the callback, as a sound card holds its
// driver: otherwise what it holds ahead would grow with every buffer, and the tones with it. Where
// a sound server stands behind SDL, the PulseAudio device (pulse_audio_device.cpp), which measures
// it, comes first.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frontends/speaker/speaker_device.h"
#include "frontends/speaker/speaker_stream.h"

namespace vpc {

namespace {

// Per device callback: 5.3 ms at 48 kHz. A speaker change waits up to one buffer to be taken (none
// when it wakes the sleeping device) and is placed that buffer, what the driver holds ahead and a
// margin later than it is due.
constexpr int AUDIO_BUFFER_SAMPLES = 256;
constexpr int64_t AUDIO_BUFFER_NS =
    int64_t{AUDIO_BUFFER_SAMPLES} * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;

// The most a driver may be ahead of what is heard when it asks for a buffer: about what a sound
// card holds (its driver may be that late for a buffer before the card runs out). Asked for
// earlier, the callback waits.
constexpr int64_t MAX_AHEAD_NS = 4 * AUDIO_BUFFER_NS;
// What the timeline needs beyond its buffer of render: the buffers the driver may hold ahead of
// the one it asks for, and a margin for the changes that come after their due time (the
// program's thread, an ordinary one, descheduled for a moment on a busy host).
constexpr double LATE_CHANGE_MARGIN_NS = 6.0e6;
constexpr double TIMELINE_DELAY_NS =
    static_cast<double>(MAX_AHEAD_NS - AUDIO_BUFFER_NS) + LATE_CHANGE_MARGIN_NS;

// ALSA's error handler, as its header declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
void ignore_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                       const char* /*format*/, ...) {}

// Sound libraries complain on standard error when a machine has no sound card ("ALSA lib ...
// cannot find card '0'", a screenful); a machine without one simply runs silently. Every
// complaint of ALSA's, its plugins' too, goes through one handler, set here to say nothing. The
// library is loaded here and kept, so that SDL, which loads it by the same name, uses this one.
// Standard error itself is left alone: it is the whole process's, and the program's thread
// writes to it while the device is looked for.
void quiet_alsa() {
  static void* const alsa = [] {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      if (auto* set_handler = reinterpret_cast<int (*)(AlsaErrorHandler)>(
              dlsym(library, "snd_lib_error_set_handler"))) {
        set_handler(&ignore_alsa_error);
      }
    }
    return library;
  }();
  static_cast<void>(alsa);
}

class SdlDevice : public SpeakerDevice {
 public:
  ~SdlDevice() override {
    // Closing joins the device's thread, which may be asleep in the callback: released first.
    stream_.close();
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);
    }
    SDL_AudioQuit();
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
    stream_.timeline().set_delay_ns(TIMELINE_DELAY_NS);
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
    if (!self->prioritised_) {
      self->prioritised_ = true;
      ask_real_time_priority();
    }
    const size_t count = static_cast<size_t>(length) / sizeof(float);
    auto* out = reinterpret_cast<float*>(samples);
    const int64_t ahead = self->next_heard_ns_ - host_monotonic_ns();
    if (ahead > MAX_AHEAD_NS) {
      host_sleep_ns(ahead - MAX_AHEAD_NS);
    }
    int64_t heard = self->next_heard_ns_;
    self->stream_.fill(out, count, [self, &heard] {
      // Buffer after buffer while the card has something left to play; once it has played all
      // it held (after a sleep through a silence, asked again then for the same buffer), from a
      // buffer later than now.
      const int64_t now = host_monotonic_ns();
      heard = self->next_heard_ns_;
      if (heard < now) {
        heard = now + AUDIO_BUFFER_NS;
      }
      return RenderClock{heard, now};
    });
    self->next_heard_ns_ =
        heard + static_cast<int64_t>(count) * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;
  }

  SDL_AudioDeviceID device_ = 0;
  SpeakerStream stream_;
  // The device's thread's own: when the next buffer is heard, and whether the thread asked for
  // its priority.
  int64_t next_heard_ns_ = 0;
  bool prioritised_ = false;
};

}  // namespace

bool sdl_device_preferred() {
  // A driver asked for by name (the disk writer of the tests, ALSA) is SDL's to open.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver != nullptr && *driver != '\0' && std::strcmp(driver, "pulseaudio") != 0 &&
         std::strcmp(driver, "pipewire") != 0;
}

// SDL keeps a per-thread record (its error text among it) for every thread that calls it, and
// frees it only for threads SDL started itself. The opener is ours: its record is given back when
// the thread ends, after whatever it closed.
namespace {
struct SdlThreadRecord {
  ~SdlThreadRecord() { SDL_TLSCleanup(); }
};
}  // namespace

std::unique_ptr<SpeakerDevice> open_sdl_device(int64_t /*deadline_ns*/, bool* /*no_answer*/) {
  thread_local SdlThreadRecord record;
  static_cast<void>(record);
  // SDL's drivers have no deadline of their own; the table tries this one only while there is
  // time left and no server before it failed to answer.
  // This runs on the opener's thread. SDL's audio may be opened there, but SDL_InitSubSystem is
  // the main thread's: it would start SDL's events as well (and its signal handlers, in the
  // terminal) and count subsystems that the window counts at the same time. SDL_AudioInit starts
  // the audio alone, and SDL_Quit on the window's thread leaves audio started so to us.
  quiet_alsa();
  if (SDL_AudioInit(nullptr) != 0) {
    return nullptr;
  }
  auto device = std::make_unique<SdlDevice>();
  if (!device->open()) {
    return nullptr;
  }
  return device;
}

}  // namespace vpc
