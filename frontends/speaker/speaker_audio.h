// The PC speaker on the host's sound: a PulseAudio server where one runs, else SDL2 audio (the
// device table, speaker_device.h). A build without SDL2, or a machine without a sound device,
// runs silently: no device comes and the front-end goes on. Every change is heard at one offset
// from where the pacer holds its emulated time to real time.
//
// The device is looked for on a thread of its own, within SOUND_OPEN_LIMIT_NS, so that the
// picture and the keys never wait for a sound server: one that is stopped or hung takes the
// connection and says nothing, and a sound library may then wait half a minute. Until the device
// is there the program runs silently; once it is, the sound starts from the emulated "now".
//
// A front-end uses it like this:
//   audio_ = SpeakerAudio::open();          // starts looking for the device
//   audio_->listen(pacer_);                 // installs the speaker listener
//   ... audio_->poll() whenever it reads input, and wakes at audio_->wake_at_ns() ...
// and drops audio_ (which removes the listener and closes the device, or leaves the search to
// end by itself) when it goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "frontends/pace/pace.h"
#include "platform/speaker_state.h"

namespace vpc {

class SpeakerAudio {
 public:
  // Starts looking for the first sound device of the table that opens (48 kHz mono); the
  // program's thread goes on at once.
  static std::unique_ptr<SpeakerAudio> open();
  ~SpeakerAudio();
  SpeakerAudio(const SpeakerAudio&) = delete;
  SpeakerAudio& operator=(const SpeakerAudio&) = delete;

  // Installs the virtual PC's speaker listener, stamping each change with pacer.now_ns() and
  // the real time the pacer holds that instant to; the listener's own work is not charged to
  // the emulated machine.
  void listen(Pacer& pacer);
  // One speaker change at this time of the emulated clock (what the listener calls; without a
  // pacer listening, the change is due as it comes).
  void on_speaker(const SpeakerState& state, int64_t emulated_ns);

  // The program's thread, often (a front-end does it as it reads input): takes the device once
  // it has come, or, once the search has run out of time, goes on silently and says so once.
  void poll();
  // When poll() must run again though nothing else happens (the search's deadline), while the
  // device is still being looked for.
  std::optional<int64_t> wake_at_ns() const;
  // Blocks until the search has ended; whether a device came (for the tests).
  bool wait_for_device();

  // Whether a thread of ours may still be inside a sound library, opening a device or closing
  // one that came too late: a front-end that shares the library (the window, SDL) must not tear
  // the library's global state down under it.
  static bool library_in_use();

  struct Impl;

 private:
  explicit SpeakerAudio(std::unique_ptr<Impl> impl);
  void take(int64_t now_ns);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vpc
