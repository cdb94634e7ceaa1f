// The PC speaker on the page's Web Audio, the device of the browser build's table: the speaker's
// changes, stamped on the emulated clock, are posted to the page's audio worklet, whose speaker
// timeline places them on its samples and renders them with the same synthesis as the sound
// card's (frontends/web/speaker_module.cpp). Until the page has sound (a click or key first, and
// not switched off), the changes go nowhere and the program runs silently.
#include <cstdint>
#include <memory>

#include "frontends/speaker/speaker_device.h"

// The page's side (frontends/web/library.js).
extern "C" {
int web_audio_generation();
void web_audio_restart();
void web_audio_change(double emulated_ns, double frequency_hz, double due_ns, double posted_ns);
}

namespace vpc {

namespace {

class WebAudioDevice : public SpeakerDevice {
 public:
  void change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
              int64_t posted_ns) override {
    const int generation = web_audio_generation();
    if (generation == 0) {
      return;
    }
    if (generation != generation_) {
      // A new audio stream (sound turned on, or on again after standing still): the timeline
      // places the next change afresh instead of at its distance from the last one heard.
      web_audio_restart();
      generation_ = generation;
    }
    // The host clock here is the page's performance.now (in ns): each change goes with the time
    // its emulated instant is due at, so the worklet keeps one offset from the emulated clock
    // whatever its context did meanwhile (suspended through a silence, resumed late).
    web_audio_change(static_cast<double>(emulated_ns), frequency_hz, static_cast<double>(due_ns),
                     static_cast<double>(posted_ns));
  }

 private:
  int generation_ = 0;  // of the page's audio stream that the changes go to
};

}  // namespace

// The page's thread is the browser's to schedule.
void ask_high_priority() {}

bool web_device_preferred() {
  return false;
}

std::unique_ptr<SpeakerDevice> open_web_device(int64_t /*deadline_ns*/, bool* /*no_answer*/) {
  // The page always has the device; whether it has sound comes with each change.
  return std::make_unique<WebAudioDevice>();
}

}  // namespace vpc
