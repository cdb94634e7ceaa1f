// SpeakerAudio over the device table: the first device that opens plays the speaker.
#include "frontends/speaker/speaker_audio.h"

#include <cstdio>

#include "frontends/speaker/speaker_device.h"
#include "platform/speaker_state.h"

namespace vpc {

int64_t host_monotonic_ns() {
  return system_host_clock().real_ns();
}

void host_sleep_ns(int64_t duration_ns) {
  system_host_clock().sleep_ns(duration_ns);
}

namespace {
// How long finding a sound device may take in all, from the first tried to the last.
constexpr int64_t SOUND_OPEN_LIMIT_NS = 2'000'000'000;
}  // namespace

struct SpeakerAudio::Impl {
  std::unique_ptr<SpeakerDevice> device;
  Pacer* pacer = nullptr;  // whose clock the changes are due on
};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  // The whole table is tried within SOUND_OPEN_LIMIT_NS: a sound server that is stopped or hung
  // (it takes the connection and says nothing) must not hold the program's start up. One that did
  // not answer ends the search: SDL's drivers would reach the same server again (its PulseAudio
  // and PipeWire drivers, ALSA's plugin for the server) and wait as long each.
  const int64_t deadline_ns = host_monotonic_ns() + SOUND_OPEN_LIMIT_NS;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < SPEAKER_DEVICE_COUNT; ++i) {
      const SpeakerDeviceKind& kind = SPEAKER_DEVICES[i];
      // The devices the user asked for first, then the rest in the table's order.
      if ((pass == 0) != kind.preferred()) {
        continue;
      }
      bool no_answer = false;
      std::unique_ptr<SpeakerDevice> device = kind.open(deadline_ns, &no_answer);
      if (!device && (no_answer || host_monotonic_ns() >= deadline_ns)) {
        std::fprintf(stderr,
                     "spheratron: the sound device (%s) did not answer within %lld s; running "
                     "without sound\n",
                     kind.name, static_cast<long long>(SOUND_OPEN_LIMIT_NS / 1'000'000'000));
        return nullptr;
      }
      if (device) {
        auto impl = std::make_unique<Impl>();
        impl->device = std::move(device);
        return std::unique_ptr<SpeakerAudio>(new SpeakerAudio(std::move(impl)));
      }
    }
  }
  return nullptr;
}

SpeakerAudio::~SpeakerAudio() {
  set_speaker_listener(nullptr);
}

void SpeakerAudio::listen(Pacer& pacer) {
  impl_->pacer = &pacer;
  ask_high_priority();  // the changes come from this thread, each due on the pacer's clock
  set_speaker_listener([this, &pacer](const SpeakerState& state) {
    on_speaker(state, pacer.now_ns());
    pacer.skip_host_time();
  });
}

void SpeakerAudio::on_speaker(const SpeakerState& state, int64_t emulated_ns) {
  const int64_t now = host_monotonic_ns();
  // Without a pacer the change is due as it comes.
  const int64_t due = impl_->pacer != nullptr ? impl_->pacer->real_ns_at(emulated_ns) : now;
  impl_->device->change(emulated_ns, state.sounding ? state.frequency_hz : 0.0, due, now);
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
