// What a sound device provides to SpeakerAudio: one open device takes the speaker's changes
// (stamped on the emulated clock, with the host time each is due at and the host time it came)
// and plays them. The devices a build has are rows of one table, tried in order.
#pragma once

#include <cstdint>
#include <memory>

namespace vpc {

class SpeakerDevice {
 public:
  virtual ~SpeakerDevice() = default;
  // The program's thread: from emulated_ns on, the speaker sounds frequency_hz (0: silent).
  // due_ns: the host's monotonic time at which the emulated clock reads emulated_ns; posted_ns:
  // the host's monotonic time now.
  virtual void change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
                      int64_t posted_ns) = 0;
};

// One row of the device table.
struct SpeakerDeviceKind {
  const char* name;
  // Whether to try this device first (the user asked for it, as SDL_AUDIODRIVER does for SDL).
  bool (*preferred)();
  // The device opened by deadline_ns (the host's monotonic clock), or nullptr (no server, no
  // sound card), with no message; *no_answer set when a server was there but did not answer in
  // time (stopped or hung), which the devices after it would wait for again.
  std::unique_ptr<SpeakerDevice> (*open)(int64_t deadline_ns, bool* no_answer);
};

// The host's monotonic clock, as the pacer reads it, and a sleep on it.
int64_t host_monotonic_ns();
void host_sleep_ns(int64_t duration_ns);
// Asks for the calling thread (a device's, which feeds the sound card or server) a real-time
// priority where the system lets it, as sound libraries ask for their device threads: a busy
// host must not let the sound run dry in the middle of a tone. Nothing happens where it may not.
void ask_real_time_priority();
// Asks for the calling thread (the program's, which posts the speaker's changes on the pacer's
// clock) a high ordinary priority where the system or rtkit lets it: a busy host must not hold the
// changes past their due time. Nothing happens, and nothing is said, where it may not.
void ask_high_priority();

// The devices (each in its own file), for the table.
bool pulse_device_preferred();
std::unique_ptr<SpeakerDevice> open_pulse_device(int64_t deadline_ns, bool* no_answer);
bool sdl_device_preferred();
std::unique_ptr<SpeakerDevice> open_sdl_device(int64_t deadline_ns, bool* no_answer);
bool web_device_preferred();
std::unique_ptr<SpeakerDevice> open_web_device(int64_t deadline_ns, bool* no_answer);

// The rows this build has (speaker_devices.cpp), in the order they are tried.
extern const SpeakerDeviceKind SPEAKER_DEVICES[];
extern const int SPEAKER_DEVICE_COUNT;

}  // namespace vpc
