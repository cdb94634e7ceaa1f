// The sound card's side of the speaker: the device's thread sleeps inside the callback once the
// sound has died away (no buffers while asleep, no click before), every change wakes it and
// sounds whole, and closing releases it. Then the same on SDL's own device thread, and the
// device looked for on a thread of its own while a sound server never answers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frontends/speaker/speaker_audio.h"
#include "frontends/speaker/speaker_device.h"
#include "frontends/speaker/speaker_stream.h"
#include "platform/speaker_state.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t BUFFER_SAMPLES = 256;
constexpr int64_t MS = 1'000'000;
constexpr double RATE_HZ = vpc::AUDIO_SAMPLE_RATE_HZ;
// A sample this loud is the tone itself, not its fades (the square wave stands at 0.25).
constexpr float TONE_LEVEL = 0.1f;
// Long enough for any machine to get a thread going; nothing waits this long when all is well.
constexpr auto PATIENCE = 10s;

bool wait_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + PATIENCE;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A device of our own: a thread that calls fill() for buffer after buffer, a buffer's time apart
// as a sound card takes them (run free, it would render the longest a tone is held for its end
// between two of the test's calls), and keeps them all.
class StreamDevice {
 public:
  explicit StreamDevice(vpc::SpeakerStream& stream) : stream_(stream), thread_([this] { run(); }) {}
  ~StreamDevice() { stop(); }

  void stop() {
    if (thread_.joinable()) {
      stopping_ = true;
      stream_.close();
      thread_.join();
    }
  }
  int64_t buffers() {
    std::lock_guard lock(mutex_);
    return buffers_;
  }
  std::vector<float> recorded() {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  void run() {
    std::vector<float> buffer(BUFFER_SAMPLES);
    while (!stopping_) {
      stream_.fill(buffer.data(), buffer.size());
      {
        std::lock_guard lock(mutex_);
        recorded_.insert(recorded_.end(), buffer.begin(), buffer.end());
        ++buffers_;
      }
      std::this_thread::sleep_for(
          std::chrono::microseconds(BUFFER_SAMPLES * 1'000'000 / vpc::AUDIO_SAMPLE_RATE_HZ));
    }
  }

  vpc::SpeakerStream& stream_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<float> recorded_;
  int64_t buffers_ = 0;
  std::thread thread_;
};

struct Loud {
  size_t first = 0, last = 0, count = 0;
};

Loud loud_samples(const std::vector<float>& samples, size_t from) {
  Loud loud;
  for (size_t i = from; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > TONE_LEVEL) {
      loud.first = loud.count == 0 ? i : loud.first;
      loud.last = i;
      ++loud.count;
    }
  }
  return loud;
}

// Sleeps as soon as it starts (silence from the first buffer), sounds a tone when woken, and
// sleeps again once it has died away (here at once, with no silence kept running after a sound);
// nothing is rendered while it sleeps.
TEST(SpeakerStream, SleepsThroughSilenceAndWakesForEveryTone) {
  vpc::SpeakerStream stream(vpc::AUDIO_SAMPLE_RATE_HZ, 0);
  StreamDevice device(stream);
  ASSERT_TRUE(wait_until([&] { return stream.asleep(); }));
  EXPECT_EQ(stream.sleeps(), 1);
  const int64_t asleep_at = device.buffers();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(device.buffers(), asleep_at) << "buffers were asked for while the stream slept";

  int64_t emulated_ns = 1000 * MS;
  for (int tone = 0; tone < 3; ++tone) {
    const size_t woken_at = device.recorded().size();
    const double frequency_hz = 1000.0 * (tone + 1);
    stream.change(emulated_ns, frequency_hz);
    stream.change(emulated_ns + 10 * MS, 0.0);
    emulated_ns += 500 * MS;
    ASSERT_TRUE(wait_until([&] { return stream.sleeps() == tone + 2 && stream.asleep(); }));
    const std::vector<float> recorded = device.recorded();
    // The tone whole, after the wake-up: 10 ms between its half-level points, within the fades.
    const Loud loud = loud_samples(recorded, woken_at);
    ASSERT_GT(loud.count, 0U) << "tone " << tone << " was not heard";
    EXPECT_NEAR(static_cast<double>(loud.last - loud.first) / RATE_HZ, 0.010, 0.0015)
        << "tone " << tone;
    // Asleep only after the sound died away: the buffers the device got before it slept end in
    // silence (the one it slept in is silent too, and rendered again on waking), so the stop
    // cannot click.
    const size_t tail = (vpc::SILENT_BUFFERS_BEFORE_SLEEP - 1) * BUFFER_SAMPLES;
    ASSERT_GE(recorded.size(), loud.last + tail);
    for (size_t i = recorded.size() - tail; i < recorded.size(); ++i) {
      ASSERT_LT(std::fabs(recorded[i]), vpc::SILENCE_LEVEL) << "tone " << tone << " sample " << i;
    }
  }
}

// After a sound the device is fed on through the silences of a run (half a second at most): a
// card that ran dry would start again a buffer after it is given one, and a device's thread late
// for that buffer would move every later tone. It sleeps once KEEP_RUNNING_NS of silence has
// followed the sound.
TEST(SpeakerStream, KeepsRunningThroughASilenceAfterASound) {
  vpc::SpeakerStream stream;
  StreamDevice device(stream);
  ASSERT_TRUE(wait_until([&] { return stream.asleep(); })) << "silence from the start";
  stream.change(1000 * MS, 1000.0);
  stream.change(1010 * MS, 0.0);
  ASSERT_TRUE(wait_until([&] { return stream.sleeps() == 2 && stream.asleep(); }));
  const std::vector<float> recorded = device.recorded();
  const Loud loud = loud_samples(recorded, 0);
  ASSERT_GT(loud.count, 0U) << "the tone was not heard";
  // Up to the buffer it fell asleep in, which is not handed over until it wakes.
  const double kept_s = static_cast<double>(recorded.size() - loud.last) / RATE_HZ;
  const double keep_s = static_cast<double>(vpc::KEEP_RUNNING_NS) / 1e9;
  EXPECT_GE(kept_s, keep_s - BUFFER_SAMPLES / RATE_HZ)
      << "silence rendered after the tone before sleeping";
  EXPECT_LT(kept_s, keep_s + 0.05) << "silence rendered after the tone before sleeping";
}

// A change while it sleeps is taken at once: the buffer the device gets on waking is rendered
// from it, with the timeline restarted, so the tone starts a buffer and the timeline's margin
// into that buffer (8.3 ms after the port write), whenever the device's thread gets to run.
TEST(SpeakerStream, ChangeWhileAsleepSoundsFromTheBufferItWakes) {
  vpc::SpeakerStream stream;
  std::vector<float> recorded(vpc::SILENT_BUFFERS_BEFORE_SLEEP * BUFFER_SAMPLES);
  // The device's thread: silence from the start, asleep in the last of these.
  auto sleeper = std::async(std::launch::async, [&] {
    for (int i = 0; i < vpc::SILENT_BUFFERS_BEFORE_SLEEP; ++i) {
      stream.fill(recorded.data() + i * BUFFER_SAMPLES, BUFFER_SAMPLES);
    }
  });
  ASSERT_TRUE(wait_until([&] { return stream.asleep(); }));
  stream.change(2000 * MS, 2000.0);
  stream.change(2005 * MS, 0.0);
  ASSERT_EQ(sleeper.wait_for(PATIENCE), std::future_status::ready);
  // Then buffer after buffer, here, where none may sleep.
  stream.close();
  for (int i = 0; i < 8; ++i) {
    recorded.resize(recorded.size() + BUFFER_SAMPLES);
    stream.fill(recorded.data() + recorded.size() - BUFFER_SAMPLES, BUFFER_SAMPLES);
  }
  const size_t woken_buffer = (vpc::SILENT_BUFFERS_BEFORE_SLEEP - 1) * BUFFER_SAMPLES;
  const auto margin = static_cast<size_t>(vpc::SPEAKER_DELAY_MARGIN_NS * RATE_HZ / 1e9);
  const auto ramp = static_cast<size_t>(vpc::SPEAKER_RAMP_NS * RATE_HZ / 1e9);
  const Loud loud = loud_samples(recorded, 0);
  ASSERT_GT(loud.count, 0U) << "the tone was not heard";
  EXPECT_GE(loud.first, woken_buffer + BUFFER_SAMPLES + margin);
  EXPECT_LT(loud.first, woken_buffer + BUFFER_SAMPLES + margin + ramp);
  EXPECT_NEAR(static_cast<double>(loud.last - loud.first), 240.0, static_cast<double>(ramp))
      << "5 ms at 48 kHz";
}

// Closing releases a sleeping fill, and no fill sleeps afterwards (the device's thread can be
// joined, and SDL joins it).
TEST(SpeakerStream, CloseReleasesTheSleeperAndKeepsEveryLaterFillAwake) {
  vpc::SpeakerStream stream;
  std::vector<float> buffer(BUFFER_SAMPLES);
  auto sleeper = std::async(std::launch::async, [&] {
    for (int i = 0; i < vpc::SILENT_BUFFERS_BEFORE_SLEEP; ++i) {
      stream.fill(buffer.data(), buffer.size());
    }
  });
  ASSERT_TRUE(wait_until([&] { return stream.asleep(); }));
  EXPECT_EQ(sleeper.wait_for(20ms), std::future_status::timeout);
  stream.close();
  ASSERT_EQ(sleeper.wait_for(PATIENCE), std::future_status::ready);
  EXPECT_FALSE(stream.asleep());
  auto later = std::async(std::launch::async, [&] {
    for (int i = 0; i < 10; ++i) {
      stream.fill(buffer.data(), buffer.size());
    }
  });
  ASSERT_EQ(later.wait_for(PATIENCE), std::future_status::ready);
  EXPECT_EQ(stream.sleeps(), 1);
}

// How many times SDL's device thread (the one named "SDLAudio...") has been scheduled; -1 when
// there is no such thread.
int64_t device_thread_runs() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    return -1;
  }
  int64_t runs = -1;
  while (const dirent* task = ::readdir(tasks)) {
    const std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::ifstream comm(dir + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("SDLAudio", 0) != 0) {
      continue;
    }
    std::ifstream schedstat(dir + "/schedstat");
    int64_t cpu_ns = 0, wait_ns = 0;
    schedstat >> cpu_ns >> wait_ns >> runs;
  }
  ::closedir(tasks);
  return runs;
}

// Whether SDL's device thread stays off the processor for a while.
bool device_thread_idle() {
  const int64_t before = device_thread_runs();
  std::this_thread::sleep_for(60ms);
  return before >= 0 && device_thread_runs() == before;
}

// SDL's device thread on its dummy driver (which calls back every buffer as a sound card would):
// idle while the speaker is silent, woken by a tone, idle again after it, and closed without
// waiting on it.
TEST(SpeakerAudioDevice, DeviceThreadSleepsWhileSilentAndClosesAsleep) {
  const char* saved = std::getenv("SDL_AUDIODRIVER");
  const std::string saved_driver = saved != nullptr ? saved : "";
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::unique_ptr<vpc::SpeakerAudio> audio = vpc::SpeakerAudio::open();
  const bool opened = audio->wait_for_device();
  if (saved != nullptr) {
    ::setenv("SDL_AUDIODRIVER", saved_driver.c_str(), 1);
  } else {
    ::unsetenv("SDL_AUDIODRIVER");
  }
  if (!opened) {
    GTEST_SKIP() << "no sound device: a build without SDL2";
  }
  // The thread names itself once it runs.
  ASSERT_TRUE(wait_until([] { return device_thread_runs() >= 0; })) << "no SDL audio thread";
  EXPECT_TRUE(wait_until(device_thread_idle)) << "the device thread keeps running in silence";

  const int64_t before = device_thread_runs();
  vpc::SpeakerState on{};
  on.sounding = true;
  on.frequency_hz = 1000.0;
  audio->on_speaker(on, 1000 * MS);
  audio->on_speaker(vpc::SpeakerState{}, 1015 * MS);
  EXPECT_TRUE(wait_until([&] { return device_thread_runs() > before + 2; }))
      << "a tone did not wake the device thread";
  EXPECT_TRUE(wait_until(device_thread_idle)) << "the device thread kept running after the tone";

  // Closed while its thread sleeps in the callback: it must be released, or this never returns.
  std::atomic<bool> closed{false};
  std::thread watchdog([&] {
    if (!wait_until([&] { return closed.load(); })) {
      std::fputs("closing the sound device hangs on its sleeping thread\n", stderr);
      std::abort();
    }
  });
  audio.reset();
  closed = true;
  watchdog.join();
}

// A sound server that takes every connection and never answers (a stopped or hung one), named by
// PULSE_SERVER for as long as it lives.
class SilentServer {
 public:
  SilentServer() {
    char folder[] = "/tmp/silent-server-XXXXXX";
    folder_ = ::mkdtemp(folder) != nullptr ? folder : "";
    path_ = folder_ + "/native";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    ok_ = !folder_.empty() && listener_ >= 0 &&
          ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(listener_, 8) == 0;
    accepter_ = std::thread([this] {
      for (int held; (held = ::accept(listener_, nullptr, nullptr)) >= 0;) {
        std::lock_guard lock(mutex_);
        held_.push_back(held);
      }
    });
    const char* saved = std::getenv("PULSE_SERVER");
    saved_ = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("PULSE_SERVER", ("unix:" + path_).c_str(), 1);
    // The server is the first device's, whatever driver the environment names for SDL.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    saved_driver_ = driver != nullptr ? std::optional<std::string>(driver) : std::nullopt;
    ::unsetenv("SDL_AUDIODRIVER");
  }
  ~SilentServer() {
    if (saved_) {
      ::setenv("PULSE_SERVER", saved_->c_str(), 1);
    } else {
      ::unsetenv("PULSE_SERVER");
    }
    if (saved_driver_) {
      ::setenv("SDL_AUDIODRIVER", saved_driver_->c_str(), 1);
    }
    ::shutdown(listener_, SHUT_RDWR);
    accepter_.join();
    ::close(listener_);
    for (int held : held_) {
      ::close(held);
    }
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  bool ok() const { return ok_; }
  size_t connections() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  std::string folder_, path_;
  int listener_ = -1;
  bool ok_ = false;
  std::thread accepter_;
  std::mutex mutex_;
  std::vector<int> held_;
  std::optional<std::string> saved_, saved_driver_;
};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool pulse_first() {
  return vpc::SPEAKER_DEVICE_COUNT > 0 && std::string(vpc::SPEAKER_DEVICES[0].name) == "pulse";
}

// The program's thread never waits for a server that does not answer: opening, a tone and
// closing all return at once while the opener waits. The opener, given up on, comes back at the
// search's deadline to nothing of the program's (the sanitizers would see a use after free).
TEST(SpeakerAudioOpening, ASilentServerHoldsNothingAndIsLeftBehindSafely) {
  if (!pulse_first()) {
    GTEST_SKIP() << "no PulseAudio device in this build";
  }
  SilentServer server;
  ASSERT_TRUE(server.ok());
  const int64_t start = now_ns();
  std::unique_ptr<vpc::SpeakerAudio> audio = vpc::SpeakerAudio::open();
  vpc::SpeakerState on{};
  on.sounding = true;
  on.frequency_hz = 1000.0;
  audio->on_speaker(on, 1 * MS);
  audio->on_speaker(vpc::SpeakerState{}, 16 * MS);
  audio->poll();
  ASSERT_TRUE(wait_until([&] { return server.connections() > 0; })) << "the server was not reached";
  EXPECT_TRUE(vpc::SpeakerAudio::library_in_use());
  audio.reset();
  EXPECT_LT(now_ns() - start, 1000 * MS) << "the program's thread waited for the server";
  EXPECT_TRUE(wait_until([] { return !vpc::SpeakerAudio::library_in_use(); }))
      << "the opener never came back";
}

// Waited for to the end, the search gives up at its 2 s and says so once, naming the device.
TEST(SpeakerAudioOpening, ASilentServerIsSaidOnceAtTheDeadline) {
  if (!pulse_first()) {
    GTEST_SKIP() << "no PulseAudio device in this build";
  }
  SilentServer server;
  ASSERT_TRUE(server.ok());
  const int64_t start = now_ns();
  testing::internal::CaptureStderr();
  std::unique_ptr<vpc::SpeakerAudio> audio = vpc::SpeakerAudio::open();
  const bool opened = audio->wait_for_device();
  audio->poll();
  audio->on_speaker(vpc::SpeakerState{}, 1 * MS);
  const std::string said = testing::internal::GetCapturedStderr();
  const int64_t took = now_ns() - start;
  EXPECT_FALSE(opened);
  EXPECT_GE(took, 1900 * MS);
  EXPECT_LT(took, 5000 * MS);
  EXPECT_EQ(said,
            "spheratron: the sound device (pulse) did not answer within 2 s; running without "
            "sound\n");
  EXPECT_FALSE(audio->wake_at_ns().has_value());
}

}  // namespace
