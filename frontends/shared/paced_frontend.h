// What every front-end that shows the virtual PC to a person in real time (the window, the
// terminal) shares: the pacer that holds real time to the emulated clock, the speaker on the
// sound card, the cadence of presenting pictures and reading input, and the one way out.
//
// A front-end derives from PacedFrontend and supplies its device: open, read_input (take what
// arrived, never block), wait_for_input (block until input or the timeout), present (draw one
// picture), close_device (give back what it took). Its open calls start_pacing() once the device
// is open and begin() as the last step. The cadence, in the order the virtual PC calls:
//   on_operation: ends if closed; charges the operation; at a pause point reads input (at most
//                 every INPUT_POLL_INTERVAL_NS) and presents (at most every present interval);
//                 then paces (sleeps while the emulated clock is ahead, at most MAX_SLEEP_NS
//                 at a time; on the host's own clock in waits for input, so that a key or a
//                 close ends the sleep).
//   poll_keys:    reads input (at most every INPUT_POLL_INTERVAL_NS); ends if closed.
// Reading input is the front-end's own work wherever it happens (a screenshot's picture encoded
// there, for one): its host time never goes on the emulated clock.
//   wait_for_key: until a key is queued: reads input, presents, and blocks until the next
//                 picture or input deadline is due; then the emulated clock catches up.
//   on_exit:      the sound, then the device, then no front-end at all.
// The sound device is looked for on a thread of its own from start_pacing on; each input read
// asks whether it has come, and a blocked front-end wakes when the search runs out of time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "frontends/pace/pace.h"
#include "frontends/speaker/speaker_audio.h"
#include "platform/machine.h"
#include "platform/screen.h"

namespace vpc {

// The host's monotonic clock, in ns: what every front-end reads for its own cadence.
int64_t monotonic_ns();

// While the program runs between key tests, input is read no more often than this.
constexpr int64_t INPUT_POLL_INTERVAL_NS = 4'000'000;
// A blocked front-end wakes at least this often while something is due.
// (A deadline further off is waited for in steps of this; every wake-up costs the host.)
constexpr int MAX_WAKE_WAIT_MS = 1000;

// How long to block for a deadline: rounded up to whole ms, at least 1, at most MAX_WAKE_WAIT_MS.
int wake_wait_ms(int64_t deadline_ns, int64_t now_ns);

class PacedFrontend : public Frontend {
 public:
  // Opens the device and installs this as the virtual PC's front-end; false, changing nothing,
  // when it cannot open.
  bool start();

  void wait_for_key() final;
  void poll_keys() final;
  void on_operation(Op op, uint32_t units) final;
  void on_exit(int status) final;

 protected:
  explicit PacedFrontend(int64_t present_interval_ns);

  // Opens the device, then calls start_pacing() and, last, begin(); false, with everything it
  // took given back, when the device cannot open.
  virtual bool open() = 0;
  // Takes what input arrived, never blocking: queues keys (push_key), handles the front-end's
  // own keys and events.
  virtual void read_input() = 0;
  // Blocks until input may have arrived, or timeout_ms (-1: no picture or input deadline due).
  virtual void wait_for_input(int timeout_ms) = 0;
  // Draws this picture; false when nothing could be drawn (it is tried again later).
  virtual bool present(const ScreenView& view) = 0;
  // Gives back what opening took (the window, the terminal's modes). Called once the sound is
  // closed; safe to call more than once.
  virtual void close_device() = 0;
  // When read_input must run again though no input comes (a lone Esc's pause), if ever.
  virtual std::optional<int64_t> input_deadline_ns() { return std::nullopt; }

  // Once the device is open: a pacer calibrated on this host at the speed asked for, and the
  // speaker on the sound card where there is one and sound is not muted.
  // The clock is the host's own unless the front-end has a better one (a browser's is too coarse).
  // The pacer sleeps in wait_for_input on the host's own clock, or when asked; else by the clock.
  void start_pacing(HostClock& clock = system_host_clock(), bool sleep_in_input_waits = false);
  // The last step of opening: the time spent opening is not the program's.
  void begin();
  // Closes the sound and the device and leaves the virtual PC without a front-end.
  void shut_down();

  Pacer& pacer() { return *pacer_; }
  // The picture must be drawn again whatever the screen did (exposed, resized).
  void redraw() { redraw_ = true; }
  // The user closed the front-end: the process ends at the next call from the virtual PC.
  void close_requested() { close_requested_ = true; }
  // Pictures at most this often; the program runs ahead by as much before the pacer sleeps.
  void set_present_interval_ns(int64_t interval_ns);

 private:
  void poll_input();
  bool picture_pending() const;
  // Presents when a picture is pending and due; whether it tried.
  bool present_if_due();
  int next_wake_ms();
  void end_if_closed();

  std::unique_ptr<Pacer> pacer_;
  std::unique_ptr<SpeakerAudio> audio_;
  int64_t present_interval_ns_;
  int64_t last_present_ns_ = 0;
  int64_t last_poll_ns_ = 0;
  uint64_t shown_generation_ = 0;
  bool shown_any_ = false;
  bool redraw_ = false;
  bool close_requested_ = false;
};

}  // namespace vpc
