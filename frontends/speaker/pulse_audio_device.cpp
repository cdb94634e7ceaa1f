// The speaker on a PulseAudio server (or PipeWire's PulseAudio service), 48 kHz mono. Every
// buffer is rendered knowing when it will be heard, so every tone keeps its offset from the
// emulated clock whatever the stream did between two tones. After a second of silence nothing
// more is written and the stream runs dry: the server stops asking for samples and the device
// costs nothing until the next change. The next sound starts the stream again at the moment its
// first change is due, not when the program posted it (the program runs ahead of real time in
// bursts): the server plays a stream that starts afresh from its first sample on, so each
// buffer is heard one buffer later than the one before from the moment of that first write,
// until the stream runs dry again (on purpose, or because the host was late to write: the server
// says so, and WrittenClock tells what that moved). The stream stays connected throughout rather
// than corked, since a corked stream asks the sink for no latency and a sink may then hold seconds
// ahead.
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontends/speaker/speaker_device.h"
#include "frontends/speaker/speaker_stream.h"
#include "frontends/speaker/speaker_timeline.h"
#include "frontends/speaker/written_clock.h"

namespace vpc {

namespace {

// Rendered and written in buffers of this many samples (1.3 ms): the timeline's render unit,
// and what the server asks for at a time (small buffers keep what the stream holds ahead, and so
// the sound's delay behind the emulated clock, small).
constexpr size_t CHUNK_SAMPLES = 64;
// The latency asked of the server, its sink's included: 6.7 ms at first. The server keeps what its
// sink needs and grants the stream the rest to hold. The thread that feeds it runs at a real-time
// priority, so a busy host does not make the stream run dry in the middle of a tone. Where it ran
// dry all the same while sounding (the thread, or the server's own, was held up longer than the
// stream held), the latency asked grows by a step, up to its bound: a busy host then costs a few
// milliseconds more of latency rather than tones heard in pieces. It does not come down again.
constexpr uint32_t TARGET_LENGTH_SAMPLES = 320;
constexpr uint32_t TARGET_LENGTH_STEP_SAMPLES = 320;
constexpr uint32_t MAX_TARGET_LENGTH_SAMPLES = 1280;  // 26.7 ms
// The server also says the stream ran dry just as it starts again after a silence, and again as
// it takes a new latency, whether or not it did: such word within this long of either grows
// nothing (it would grow the latency, and move every later tone, for nothing).
constexpr int64_t LEAD_SETTLE_NS = 50'000'000;
// Beyond a buffer of render, what a change needs to be in time: the buffers the stream holds
// ahead of the one being rendered, and a margin for the changes that come after their due time
// (the program's thread, an ordinary one, descheduled for a moment on a busy host).
constexpr double SAFETY_MARGIN_NS = 6.0e6;
constexpr int64_t NS_PER_US = 1000;
// A change posted this long after its due time is written to the pace log (it eats into the
// margin above).
constexpr int64_t LATE_CHANGE_NOTE_NS = 2'000'000;
constexpr int64_t CHUNK_NS = int64_t{CHUNK_SAMPLES} * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;
// When the program ends, the sound it made is heard to its end (its last tone is due up to the
// offset before it is heard), for at most this long; looked at every PLAY_OUT_POLL_NS.
constexpr int64_t PLAY_OUT_LIMIT_NS = 1'000'000'000;
constexpr int64_t PLAY_OUT_POLL_NS = 2'000'000;

// What the timeline needs beyond its buffer of render on a stream granted length_bytes to hold.
double delay_for(uint32_t length_bytes) {
  const uint32_t chunk_bytes = CHUNK_SAMPLES * sizeof(float);
  const uint32_t chunks = std::max<uint32_t>(1, (length_bytes + chunk_bytes - 1) / chunk_bytes);
  return SAFETY_MARGIN_NS + static_cast<double>(chunks - 1) * static_cast<double>(CHUNK_NS);
}

// For the tests (SPHERATRON_PACE_LOG): what the stream did and when, in real time since the
// device opened, one line each. Appended, so that a front-end's own lines stay.
void pace_line(const char* line, int length) {
  const char* log = std::getenv("SPHERATRON_PACE_LOG");
  if (log == nullptr || *log == '\0' || length <= 0) {
    return;
  }
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return;
  }
  if (::write(fd, line, static_cast<size_t>(length)) < 0) {
    // Nothing to do: the log is the tests' view, never the program's business.
  }
  ::close(fd);
}
// Each latency the stream was granted, and why.
void note_lead(uint32_t length_bytes, const char* why, int64_t since_ns) {
  char line[96];
  const int length =
      std::snprintf(line, sizeof line, "speaker_lead_ms %.1f %s real_ms %lld\n",
                    static_cast<double>(length_bytes / sizeof(float)) * 1e3 / AUDIO_SAMPLE_RATE_HZ,
                    why, static_cast<long long>((host_monotonic_ns() - since_ns) / 1'000'000));
  pace_line(line, length);
}
// Each time the server says the stream ran dry: when, in what state (sounding, idle, starting, or
// settling after a start or a new latency), what the device thought it held ahead, and how long
// since it last wrote. A thread that wrote long ago was late itself; one that wrote just before,
// holding sound ahead, lost it to the server's side.
void note_underrun(const char* state, int64_t since_ns, int64_t ahead_ns, int64_t since_write_ns) {
  char line[128];
  const int length = std::snprintf(
      line, sizeof line, "speaker_underrun %s real_ms %lld ahead_ms %.1f since_write_ms %.1f\n",
      state, static_cast<long long>((host_monotonic_ns() - since_ns) / 1'000'000),
      static_cast<double>(ahead_ns) / 1e6, static_cast<double>(since_write_ns) / 1e6);
  pace_line(line, length);
}

class PulseDevice : public SpeakerDevice {
 public:
  PulseDevice() : buffer_(CHUNK_SAMPLES) {}

  ~PulseDevice() override {
    if (loop_ == nullptr) {
      return;
    }
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      play_out();
    }
    pa_threaded_mainloop_stop(loop_);
    if (start_event_ != nullptr) {
      pa_threaded_mainloop_get_api(loop_)->time_free(start_event_);
    }
    if (stream_ != nullptr) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_free(loop_);
  }

  // Opens by deadline_ns (the host's monotonic clock); *no_answer tells a server that took the
  // connection but did not finish opening by then (stopped, hung) from one that is not there.
  bool open(int64_t deadline_ns, bool* no_answer) {
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) {
      return false;
    }
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Spheratron");
    if (context_ == nullptr) {
      return false;
    }
    pa_context_set_state_callback(context_, &PulseDevice::on_context_state, this);
    // No server started on the user's behalf: a machine without one plays through SDL2.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    // A server that takes the connection and never answers would hold the program up for good:
    // the main loop's timer ends the waits below at the deadline.
    pa_time_event* limit = pa_context_rttime_new(
        context_, static_cast<pa_usec_t>(deadline_ns / NS_PER_US), &PulseDevice::on_deadline, this);
    bool ok = limit != nullptr && wait_for_context() && open_stream();
    if (limit != nullptr) {
      pa_threaded_mainloop_get_api(loop_)->time_free(limit);
    }
    *no_answer = !ok && deadline_passed_;
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // The program's thread takes the main loop's lock only to start an idle stream: the audio side
  // holds that lock while it renders, and a program that waited for it at every change would be
  // held up by its own sound (on a busy host, for as long as the scheduler takes to run it again).
  void change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
              int64_t posted_ns) override {
    timeline_.change(emulated_ns, frequency_hz, due_ns, posted_ns);
    if (posted_ns - due_ns > LATE_CHANGE_NOTE_NS) {
      // The program's own thread was held up past the change's due time: the tests tell that
      // lateness, the program's, from the server's (a stream that ran dry while sounding).
      char line[96];
      pace_line(line,
                std::snprintf(line, sizeof line, "speaker_change_late real_ms %lld late_ms %.1f\n",
                              static_cast<long long>((posted_ns - opened_ns_) / 1'000'000),
                              static_cast<double>(posted_ns - due_ns) / 1e6));
    }
    // The change is queued before idle_ is read, and the audio side sets idle_ before it looks
    // at the queue a last time: one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!idle_) {
      return;  // the stream runs: its next buffer takes the change
    }
    pa_threaded_mainloop_lock(loop_);
    if (idle_) {
      // The server asks for nothing more once the stream has run dry: it starts again when this
      // change is due. Started earlier, it would only play silence until then, and a sink that
      // starts a stream at its own next period (a null sink, or any sink that held audio ahead)
      // would hear the whole lead as latency.
      // The main loop's own thread writes, even for a change already due: rendered here, under
      // the lock, on the program's thread (an ordinary one), a busy host could hold the lock
      // with it long enough for the real-time thread, waiting for it, to let the stream run dry.
      idle_ = false;
      silent_ns_ = 0;
      // The stream wakes: how far ahead of its due time the change came.
      char line[96];
      pace_line(line, std::snprintf(line, sizeof line, "speaker_wake real_ms %lld due_in_ms %.1f\n",
                                    static_cast<long long>((posted_ns - opened_ns_) / 1'000'000),
                                    static_cast<double>(due_ns - posted_ns) / 1e6));
      if (schedule_start(std::max(due_ns, posted_ns))) {
        starting_ = true;
      } else {
        settled_at_ns_ = host_monotonic_ns() + LEAD_SETTLE_NS;
        write(pa_stream_writable_size(stream_));
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void on_context_state(pa_context* /*context*/, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(user)->loop_, 0);
  }
  static void on_deadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                          const struct timeval* /*tv*/, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    self->deadline_passed_ = true;
    pa_threaded_mainloop_signal(self->loop_, 0);
  }
  static void on_stream_state(pa_stream* /*stream*/, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(user)->loop_, 0);
  }
  static void on_write(pa_stream* /*stream*/, size_t bytes, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    if (!self->prioritised_) {
      self->prioritised_ = true;
      ask_real_time_priority();
    }
    self->write(bytes);
  }
  static void on_underflow(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    self->dry_ = true;
    self->underflow_index_ = pa_stream_get_underflow_index(stream);
    const int64_t now = host_monotonic_ns();
    const bool settling = now < self->settled_at_ns_;
    note_underrun(self->idle_       ? "idle"
                  : self->starting_ ? "starting"
                  : settling        ? "settling"
                                    : "sounding",
                  self->opened_ns_, self->clock_.next_heard_ns() - now, now - self->wrote_ns_);
    // Running dry once idle, or before a timed start, is the stream's own doing.
    if (!self->idle_ && !self->starting_ && !settling) {
      self->grow_lead();
    }
  }
  // Asks the server for a step more of latency, at most one request at a time.
  void grow_lead() {
    if (growing_ || target_samples_ >= MAX_TARGET_LENGTH_SAMPLES) {
      return;
    }
    const pa_buffer_attr* current = pa_stream_get_buffer_attr(stream_);
    if (current == nullptr) {
      return;
    }
    pa_buffer_attr attr = *current;
    target_samples_ =
        std::min(target_samples_ + TARGET_LENGTH_STEP_SAMPLES, MAX_TARGET_LENGTH_SAMPLES);
    attr.tlength = target_samples_ * sizeof(float);
    if (pa_operation* op =
            pa_stream_set_buffer_attr(stream_, &attr, &PulseDevice::on_lead_set, this)) {
      growing_ = true;
      pa_operation_unref(op);
    }
  }
  static void on_lead_set(pa_stream* stream, int success, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    self->growing_ = false;
    const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream);
    self->settled_at_ns_ = host_monotonic_ns() + LEAD_SETTLE_NS;
    if (success == 0 || granted == nullptr) {
      return;
    }
    // The timeline's aim stays: what the stream now holds more is taken from its margin for late
    // changes, where it fits, and a tone that would start in audio already written moves later
    // whole with the ones after it, the silences giving the time back. Grown with the lead, the
    // aim would move every later tone by the step for good.
    note_lead(granted->tlength, "after_underrun", self->opened_ns_);
  }
  static void on_start(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                       const struct timeval* /*tv*/, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    self->starting_ = false;
    const int64_t now = host_monotonic_ns();
    self->settled_at_ns_ = now + LEAD_SETTLE_NS;
    self->write(pa_stream_writable_size(self->stream_));
    // How late the timer started the stream, and when its first buffer is heard.
    char line[128];
    pace_line(line, std::snprintf(line, sizeof line,
                                  "speaker_start real_ms %lld late_ms %.1f heard_in_ms %.1f\n",
                                  static_cast<long long>((now - self->opened_ns_) / 1'000'000),
                                  static_cast<double>(now - self->start_due_ns_) / 1e6,
                                  static_cast<double>(self->clock_.next_heard_ns() - now) / 1e6));
  }

  // Waits, at most PLAY_OUT_LIMIT_NS, until every change the program made has been written and
  // the server has played what it holds: a program that ends right after a tone (a key at the
  // end of a run) is heard to the end of that tone, not cut a latency before it.
  void play_out() {
    const int64_t deadline = host_monotonic_ns() + PLAY_OUT_LIMIT_NS;
    const auto wait = [this, deadline](auto&& done) {
      while (!done()) {
        if (host_monotonic_ns() >= deadline) {
          return false;
        }
        pa_threaded_mainloop_unlock(loop_);
        host_sleep_ns(PLAY_OUT_POLL_NS);
        pa_threaded_mainloop_lock(loop_);
      }
      return true;
    };
    pa_threaded_mainloop_lock(loop_);
    const bool written = wait([this] {
      return idle_ ||
             (!starting_ && silent_ns_ > 0 && timeline_.quiet() && !timeline_.has_queued());
    });
    if (written && !dry_) {
      if (pa_operation* drain = pa_stream_drain(stream_, nullptr, nullptr)) {
        wait([drain] { return pa_operation_get_state(drain) != PA_OPERATION_RUNNING; });
        pa_operation_unref(drain);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  // The main loop's timer, set to start the stream at due_ns (the host's monotonic clock, which
  // is the server library's real-time clock). False when no timer could be made.
  bool schedule_start(int64_t due_ns) {
    start_due_ns_ = due_ns;
    const auto at_us = static_cast<pa_usec_t>(due_ns / NS_PER_US);
    if (start_event_ == nullptr) {
      start_event_ = pa_context_rttime_new(context_, at_us, &PulseDevice::on_start, this);
      return start_event_ != nullptr;
    }
    pa_context_rttime_restart(context_, start_event_, at_us);
    return true;
  }

  bool wait_for_context() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        return true;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || deadline_passed_) {
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool open_stream() {
    const pa_sample_spec spec = {PA_SAMPLE_FLOAT32NE, AUDIO_SAMPLE_RATE_HZ, 1};
    stream_ = pa_stream_new(context_, "speaker", &spec, nullptr);
    if (stream_ == nullptr) {
      return false;
    }
    pa_stream_set_state_callback(stream_, &PulseDevice::on_stream_state, this);
    pa_stream_set_write_callback(stream_, &PulseDevice::on_write, this);
    pa_stream_set_underflow_callback(stream_, &PulseDevice::on_underflow, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = TARGET_LENGTH_SAMPLES * sizeof(float);
    // Playing starts (after an uncork, or again after running dry) once a buffer is there.
    attr.prebuf = CHUNK_SAMPLES * sizeof(float);
    attr.minreq = CHUNK_SAMPLES * sizeof(float);
    attr.fragsize = static_cast<uint32_t>(-1);
    // The server reports its sink's latency now and then.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      return false;
    }
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) {
        const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_);
        const uint32_t length = granted != nullptr ? granted->tlength : attr.tlength;
        timeline_.set_delay_ns(delay_for(length));
        note_lead(length, "at_start", opened_ns_);
        return true;
      }
      if (!PA_STREAM_IS_GOOD(state) || deadline_passed_) {
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // The server asks for bytes: buffers rendered and written, each knowing when it is heard,
  // until the sound has died away and all that sounded has been played.
  void write(size_t bytes) {
    if (idle_ || starting_ || bytes == static_cast<size_t>(-1)) {
      return;
    }
    // At least what was asked for: the server asks again only for what it plays next.
    const size_t chunk_bytes = CHUNK_SAMPLES * sizeof(float);
    size_t chunks = std::max<size_t>(1, (bytes + chunk_bytes - 1) / chunk_bytes);
    while (chunks-- > 0) {
      const int64_t now = host_monotonic_ns();
      if (dry_) {
        // The server plays again from the first buffer written after that, as it comes.
        dry_ = false;
        const int64_t stopped_at = underflow_index_;
        const auto whole = static_cast<int64_t>(chunk_bytes);
        underflow_index_ = -1;
        clock_.ran_dry(stopped_at >= 0 && stopped_at % whole == 0 ? stopped_at / whole : -1, now);
      }
      timeline_.render(buffer_.data(), CHUNK_SAMPLES, RenderClock{clock_.next_heard_ns(), now});
      pa_stream_write(stream_, buffer_.data(), chunk_bytes, nullptr, 0, PA_SEEK_RELATIVE);
      clock_.wrote(now);
      wrote_ns_ = now;
      const bool silent =
          timeline_.quiet() && std::all_of(buffer_.begin(), buffer_.end(), [](float v) {
            return v < SILENCE_LEVEL && v > -SILENCE_LEVEL;
          });
      silent_ns_ = silent ? silent_ns_ + CHUNK_NS : 0;
      // Idle after KEEP_RUNNING_NS of silence, once what the server holds ahead is silence too:
      // the silences between a run's tones keep the stream running, and with it the sink's
      // latency, which may change when no stream asks it for one.
      if (silent_ns_ >= KEEP_RUNNING_NS && silent_ns_ > clock_.next_heard_ns() - now &&
          !timeline_.has_queued()) {
        idle_ = true;
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!timeline_.has_queued()) {
          return;
        }
        idle_ = false;  // a change came meanwhile, not seeing idle_ yet: played on
      }
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool deadline_passed_ = false;  // opening took longer than it may (under the main loop's lock)
  // All below under the main loop's lock (the program's thread takes it to start the stream).
  SpeakerTimeline timeline_{AUDIO_SAMPLE_RATE_HZ, delay_for(TARGET_LENGTH_SAMPLES * sizeof(float))};
  std::vector<float> buffer_;
  std::atomic<bool> idle_{true};  // nothing written until a change comes (read unlocked too)
  bool dry_ = true;               // the stream has nothing left to play (the server said so)
  bool starting_ = false;         // the stream starts when the main loop's timer says
  pa_time_event* start_event_ = nullptr;
  bool prioritised_ = false;      // the main loop's thread asked for its priority
  WrittenClock clock_{CHUNK_NS};  // when each buffer written is heard
  int64_t underflow_index_ = -1;  // where the server said the stream ran dry, in bytes
  int64_t silent_ns_ = 0;         // of silence written since the sound died away
  uint32_t target_samples_ = TARGET_LENGTH_SAMPLES;  // the latency asked of the server
  bool growing_ = false;                             // a request for more is on its way
  int64_t settled_at_ns_ = 0;  // from when the server's word of running dry grows the lead
  int64_t opened_ns_ = host_monotonic_ns();
  int64_t start_due_ns_ = 0;  // when the stream was due to start again (for the pace log)
  int64_t wrote_ns_ = 0;      // when the last buffer was written (for the pace log)
};

}  // namespace

bool pulse_device_preferred() {
  return false;
}

std::unique_ptr<SpeakerDevice> open_pulse_device(int64_t deadline_ns, bool* no_answer) {
  auto device = std::make_unique<PulseDevice>();
  if (!device->open(deadline_ns, no_answer)) {
    return nullptr;
  }
  return device;
}

}  // namespace vpc
