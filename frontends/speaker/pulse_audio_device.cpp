// The speaker on a PulseAudio server (or PipeWire's PulseAudio service), 48 kHz mono. Every
// buffer is rendered knowing when it will be heard, so every tone keeps its offset from the
// emulated clock whatever the stream did between two tones. After a second of silence nothing
// more is written and the stream runs dry: the server stops asking for samples and the device
// costs nothing until the next change. The server then starts the stream afresh (it
// re-buffers), so a buffer written to a dry stream is heard the sink's latency after it is
// written, and each buffer after it one buffer later than the one before, until the stream runs
// dry again (on purpose, or because the host was late to write: the server says so). The stream
// stays connected throughout rather than corked, since a corked stream asks the sink for no
// latency and a sink may then hold seconds ahead.
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <vector>

#include "frontends/speaker/speaker_device.h"
#include "frontends/speaker/speaker_stream.h"

namespace vpc {

namespace {

// Rendered and written in buffers of this many samples (5.3 ms): the timeline's render unit.
constexpr size_t CHUNK_SAMPLES = 256;
// What the server is asked to hold ahead of the sound: 20 ms, fetched a buffer at a time (less
// and a busy host makes the stream run dry in the middle of tones).
constexpr uint32_t TARGET_LENGTH_SAMPLES = 960;
// Beyond a buffer and the latency of a stream just started (one buffer held), what a change
// needs to be in time: the rest of what the server holds once the stream runs, and a margin for
// the changes that come later after their due time than the first (the program still catching
// up with real time after its front-end's own work).
constexpr double SAFETY_MARGIN_NS = 4.0e6;
constexpr double DELAY_MARGIN_NS =
    SAFETY_MARGIN_NS +
    static_cast<double>(TARGET_LENGTH_SAMPLES - CHUNK_SAMPLES) * 1e9 / AUDIO_SAMPLE_RATE_HZ;
constexpr int64_t NS_PER_US = 1000;
// The real-time priority asked for the thread that feeds the server (a low one: above every
// ordinary process, below the server's own).
constexpr int AUDIO_THREAD_PRIORITY = 5;
// Silence written on after the last sound before the stream runs dry: the silences between a
// run's tones (half a second at most) keep it running, so that a sink's latency, which may change
// when no stream asks it for one, stays as it was.
constexpr int64_t KEEP_RUNNING_NS = 1'000'000'000;
constexpr int64_t CHUNK_NS = int64_t{CHUNK_SAMPLES} * 1'000'000'000 / AUDIO_SAMPLE_RATE_HZ;

class PulseDevice : public SpeakerDevice {
 public:
  PulseDevice() : buffer_(CHUNK_SAMPLES) {}

  ~PulseDevice() override {
    if (loop_ == nullptr) {
      return;
    }
    pa_threaded_mainloop_stop(loop_);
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

  bool open() {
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
    bool ok = wait_for_context() && open_stream();
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  void change(int64_t emulated_ns, double frequency_hz, int64_t due_ns,
              int64_t posted_ns) override {
    pa_threaded_mainloop_lock(loop_);
    timeline_.change(emulated_ns, frequency_hz, due_ns, posted_ns);
    if (idle_) {
      // The server asks for nothing more once the stream has run dry: written now.
      idle_ = false;
      silent_ns_ = 0;
      write(pa_stream_writable_size(stream_));
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void on_context_state(pa_context* /*context*/, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(user)->loop_, 0);
  }
  static void on_stream_state(pa_stream* /*stream*/, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseDevice*>(user)->loop_, 0);
  }
  static void on_write(pa_stream* /*stream*/, size_t bytes, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    if (!self->prioritised_) {
      // The thread that feeds the server runs before the host's other work where the system
      // lets it, as sound libraries ask for their device threads: a busy host must not let the
      // stream run dry in the middle of a tone.
      self->prioritised_ = true;
      const sched_param param{AUDIO_THREAD_PRIORITY};
      pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    }
    self->write(bytes);
  }
  static void on_underflow(pa_stream* /*stream*/, void* user) {
    static_cast<PulseDevice*>(user)->dry_ = true;
  }

  bool wait_for_context() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) {
        return true;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) {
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
        return true;
      }
      if (!PA_STREAM_IS_GOOD(state)) {
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // The server's answer to a timing request: from now on, a sample written now is heard the
  // stream's latency later (what the server holds of it plus the sink's own latency).
  static void on_timing(pa_stream* stream, int success, void* user) {
    auto* self = static_cast<PulseDevice*>(user);
    pa_usec_t latency_us = 0;
    int negative = 0;
    if (!success || pa_stream_get_latency(stream, &latency_us, &negative) < 0) {
      latency_us = 0;
    }
    const int64_t latency_ns = negative ? 0 : static_cast<int64_t>(latency_us) * NS_PER_US;
    self->next_heard_ns_ = host_monotonic_ns() + latency_ns;
    self->syncing_ = false;
    if (!self->idle_) {
      self->write(pa_stream_writable_size(stream));
    }
  }

  // The server asks for bytes: buffers rendered and written, each knowing when it is heard,
  // until the sound has died away and all that sounded has been played.
  void write(size_t bytes) {
    if (idle_ || bytes == static_cast<size_t>(-1)) {
      return;
    }
    // At least what was asked for: the server asks again only for what it plays next.
    const size_t chunk_bytes = CHUNK_SAMPLES * sizeof(float);
    size_t chunks = std::max<size_t>(1, (bytes + chunk_bytes - 1) / chunk_bytes);
    while (chunks-- > 0) {
      const int64_t now = host_monotonic_ns();
      if (!syncing_ && dry_) {
        // Nothing left to play: the server starts the stream afresh, with a latency of its
        // own (a sink that held seconds ahead while nothing played takes them back for the
        // new sound). The stream is fed silence until the server has said what it is.
        dry_ = false;
        syncing_ = true;
        sync_fed_ = false;
        pa_operation* timing = pa_stream_update_timing_info(stream_, &PulseDevice::on_timing, this);
        if (timing != nullptr) {
          pa_operation_unref(timing);
        } else {
          syncing_ = false;
          next_heard_ns_ = now;
        }
      }
      if (syncing_) {
        // One buffer of silence starts the stream; the rest once the latency is known.
        if (!sync_fed_) {
          sync_fed_ = true;
          std::fill(buffer_.begin(), buffer_.end(), 0.0f);
          pa_stream_write(stream_, buffer_.data(), chunk_bytes, nullptr, 0, PA_SEEK_RELATIVE);
        }
        return;
      }
      timeline_.render(buffer_.data(), CHUNK_SAMPLES, RenderClock{next_heard_ns_, now});
      pa_stream_write(stream_, buffer_.data(), chunk_bytes, nullptr, 0, PA_SEEK_RELATIVE);
      next_heard_ns_ += CHUNK_NS;
      const bool silent =
          timeline_.quiet() && std::all_of(buffer_.begin(), buffer_.end(), [](float v) {
            return v < SILENCE_LEVEL && v > -SILENCE_LEVEL;
          });
      silent_ns_ = silent ? silent_ns_ + CHUNK_NS : 0;
      // Idle after a second of silence, once what the server holds ahead is silence too.
      if (silent_ns_ >= KEEP_RUNNING_NS && silent_ns_ > next_heard_ns_ - now &&
          !timeline_.has_queued()) {
        idle_ = true;
        return;
      }
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // All below under the main loop's lock (the program's thread takes it to post a change).
  SpeakerTimeline timeline_{AUDIO_SAMPLE_RATE_HZ, DELAY_MARGIN_NS};
  std::vector<float> buffer_;
  bool idle_ = true;           // nothing written until a change comes
  bool dry_ = true;            // the stream has nothing left to play (the server said so)
  bool syncing_ = false;       // restarted, the server's latency not known yet
  bool sync_fed_ = false;      // and the buffer that starts it written
  bool prioritised_ = false;   // the main loop's thread asked for its priority
  int64_t next_heard_ns_ = 0;  // when the next buffer written sounds, while not dry
  int64_t silent_ns_ = 0;      // of silence written since the sound died away
};

}  // namespace

bool pulse_device_preferred() {
  return false;
}

std::unique_ptr<SpeakerDevice> open_pulse_device() {
  auto device = std::make_unique<PulseDevice>();
  if (!device->open()) {
    return nullptr;
  }
  return device;
}

}  // namespace vpc
