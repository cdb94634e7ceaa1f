// SpeakerAudio over the device table: the first device that opens plays the speaker. The table
// is tried on a thread of its own (the opener); the program's thread takes the device from it.
#include "frontends/speaker/speaker_audio.h"

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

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

// The opener's threads inside a sound library (at most one at a time: the library lock below).
// Plain globals that need no destructor: an opener left inside a library call when the process
// ends may come back while exit() runs the destructors of static objects.
std::atomic<int> openers_inside{0};
std::mutex library_lock;  // one opener in the libraries at a time, a late one after an earlier

// What the opener and the program's thread share. Both own it: the program may give up waiting
// and end while the opener is still inside a library call, and the opener finds this alive
// whenever that call returns; it never touches the SpeakerAudio itself.
struct Opening {
  std::mutex mutex;
  std::condition_variable ended_cv;
  std::unique_ptr<SpeakerDevice> device;  // the device opened, until the program takes it
  bool ended = false;                     // the opener has tried what it could
  bool no_answer = false;                 // a server took the connection but did not answer
  bool abandoned = false;  // nobody waits any more: whatever comes, the opener closes itself
  std::atomic<bool> ended_flag{false};  // `ended`, for a look without the lock
  std::atomic<int> trying{0};           // the row of the table being opened
  int64_t deadline_ns = 0;
};

// The opener's work: the devices the user asked for first, then the rest in the table's order,
// all within the deadline. A server that did not answer ends the search: SDL's drivers would
// reach the same server again (its PulseAudio and PipeWire drivers, ALSA's plugin for the
// server) and wait as long each.
void open_devices(const std::shared_ptr<Opening>& opening) {
  std::unique_ptr<SpeakerDevice> device;
  bool no_answer = false;
  {
    std::lock_guard library(library_lock);
    for (int pass = 0; pass < 2 && !device && !no_answer; ++pass) {
      for (int i = 0; i < SPEAKER_DEVICE_COUNT; ++i) {
        const SpeakerDeviceKind& kind = SPEAKER_DEVICES[i];
        if ((pass == 0) != kind.preferred()) {
          continue;
        }
        opening->trying = i;
        device = kind.open(opening->deadline_ns, &no_answer);
        if (!device && host_monotonic_ns() >= opening->deadline_ns) {
          no_answer = true;
        }
        if (device || no_answer) {
          break;
        }
      }
    }
    std::unique_ptr<SpeakerDevice> late;
    {
      std::lock_guard lock(opening->mutex);
      if (opening->abandoned) {
        late = std::move(device);
      } else {
        opening->device = std::move(device);
        opening->no_answer = no_answer;
      }
      opening->ended = true;
      opening->ended_flag = true;
    }
    opening->ended_cv.notify_all();
    // A device that came after the program stopped waiting is closed here, on this thread, still
    // under the library lock and counted as inside.
    late.reset();
  }
  openers_inside.fetch_sub(1);
}

void start_opener(std::shared_ptr<Opening> opening) {
  openers_inside.fetch_add(1);
#ifdef __EMSCRIPTEN__
  // The page's device opens at once, and the page has one thread.
  open_devices(opening);
#else
  // Signals go to the program's thread, as before: the opener, and the threads the libraries
  // start from it, never run a handler. Faults stay unblocked, so that a crash is reported.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&all, fault);
  }
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  // Never joined: a library may keep it waiting (SDL's drivers and ALSA's have no deadline of
  // their own, some 30 s), and the program must be able to end at once meanwhile. It owns its
  // share of the Opening and touches nothing else of the program's.
  std::thread([opening = std::move(opening)] { open_devices(opening); }).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
}

}  // namespace

struct SpeakerAudio::Impl {
  std::shared_ptr<Opening> opening;  // while the device is looked for
  std::unique_ptr<SpeakerDevice> device;
  Pacer* pacer = nullptr;  // whose clock the changes are due on
  // The speaker as the program last set it, for a device that comes in the middle of a tone.
  bool sounding = false;
  double frequency_hz = 0.0;
  int64_t last_emulated_ns = 0;  // the stamp of that change
};

std::unique_ptr<SpeakerAudio> SpeakerAudio::open() {
  auto impl = std::make_unique<Impl>();
  impl->opening = std::make_shared<Opening>();
  impl->opening->deadline_ns = host_monotonic_ns() + SOUND_OPEN_LIMIT_NS;
  start_opener(impl->opening);
  return std::unique_ptr<SpeakerAudio>(new SpeakerAudio(std::move(impl)));
}

SpeakerAudio::~SpeakerAudio() {
  set_speaker_listener(nullptr);
  if (impl_->opening) {
    std::lock_guard lock(impl_->opening->mutex);
    // A device that has come but was not taken yet is closed below, here; one still on its way
    // is the opener's to close.
    impl_->device = std::move(impl_->opening->device);
    impl_->opening->abandoned = true;
  }
  impl_->device.reset();
}

bool SpeakerAudio::library_in_use() {
  return openers_inside.load() > 0;
}

void SpeakerAudio::listen(Pacer& pacer) {
  impl_->pacer = &pacer;
  set_speaker_listener([this, &pacer](const SpeakerState& state) {
    on_speaker(state, pacer.now_ns());
    pacer.skip_host_time();
  });
}

std::optional<int64_t> SpeakerAudio::wake_at_ns() const {
  if (!impl_->opening) {
    return std::nullopt;
  }
  return impl_->opening->deadline_ns;
}

bool SpeakerAudio::wait_for_device() {
  if (impl_->opening) {
    std::unique_lock lock(impl_->opening->mutex);
    impl_->opening->ended_cv.wait(lock, [this] { return impl_->opening->ended; });
  }
  poll();
  return impl_->device != nullptr;
}

void SpeakerAudio::poll() {
  if (!impl_->opening) {
    return;
  }
  const int64_t now = host_monotonic_ns();
  if (impl_->opening->ended_flag || now >= impl_->opening->deadline_ns) {
    take(now);
  }
}

void SpeakerAudio::take(int64_t now_ns) {
  std::shared_ptr<Opening> opening = std::move(impl_->opening);
  bool failed = false;
  {
    std::lock_guard lock(opening->mutex);
    impl_->device = std::move(opening->device);
    // Past the deadline with the opener still inside a library: the program goes on without it.
    failed = !opening->ended || opening->no_answer;
    opening->abandoned = true;
  }
  if (failed) {
    std::fprintf(stderr,
                 "spheratron: the sound device (%s) did not answer within %lld s; running "
                 "without sound\n",
                 SPEAKER_DEVICES[opening->trying].name,
                 static_cast<long long>(SOUND_OPEN_LIMIT_NS / 1'000'000'000));
    return;
  }
  if (!impl_->device || !impl_->sounding) {
    return;
  }
  // The sound starts from the emulated "now": tones that ended before the device came are not
  // played late (out of step with the picture, they would only confuse), and a tone sounding
  // as it comes is heard from here to its end, as a speaker switched on in the middle of it
  // would sound.
  const int64_t emulated =
      impl_->pacer != nullptr ? impl_->pacer->now_ns() : impl_->last_emulated_ns;
  const int64_t due = impl_->pacer != nullptr ? impl_->pacer->real_ns_at(emulated) : now_ns;
  impl_->device->change(emulated, impl_->frequency_hz, due, now_ns);
}

void SpeakerAudio::on_speaker(const SpeakerState& state, int64_t emulated_ns) {
  const int64_t now = host_monotonic_ns();
  // A device that has come takes the speaker as it was until this change, then this change.
  if (impl_->opening && (impl_->opening->ended_flag || now >= impl_->opening->deadline_ns)) {
    take(now);
  }
  impl_->sounding = state.sounding;
  impl_->frequency_hz = state.frequency_hz;
  impl_->last_emulated_ns = emulated_ns;
  if (!impl_->device) {
    return;  // no device yet (or none at all): the speaker is silent
  }
  // Without a pacer the change is due as it comes.
  const int64_t due = impl_->pacer != nullptr ? impl_->pacer->real_ns_at(emulated_ns) : now;
  impl_->device->change(emulated_ns, state.sounding ? state.frequency_hz : 0.0, due, now);
}

SpeakerAudio::SpeakerAudio(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

}  // namespace vpc
