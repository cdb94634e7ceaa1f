// When each buffer written to a sound server's stream is heard. The server plays a stream buffer
// after buffer from the first one written, so the clock counts buffers from the one that started
// the stream, heard (the sink's own latency aside, the same for every tone) when it was written.
// When the server says the stream ran dry, the buffer at that position started it again: it is
// heard when it was written, or in its turn after the one before if it was written in time. The
// server's word often comes late (the host was late, which is why the stream ran dry) and now and
// then for a stream that never stopped (the sink drew ahead of what had already come): running dry
// can only hold back what follows, never bring it forward.
#pragma once

#include <array>
#include <cstdint>

namespace vpc {

class WrittenClock {
 public:
  // Buffers of buffer_ns each; the write times of the last WRITES_KEPT are kept.
  explicit WrittenClock(int64_t buffer_ns) : buffer_ns_(buffer_ns) {}

  static constexpr int64_t WRITES_KEPT = 64;

  // When the next buffer written is heard.
  int64_t next_heard_ns() const { return started_ns_ + (written_ - started_buffer_) * buffer_ns_; }
  // The next buffer was written at now_ns.
  void wrote(int64_t now_ns);
  // The stream ran dry at buffer stopped_at (-1: not known): the buffer there started it again.
  // A position not written yet, or no longer kept, starts it at the next buffer written, now_ns.
  void ran_dry(int64_t stopped_at, int64_t now_ns);

 private:
  int64_t buffer_ns_;
  int64_t written_ = 0;
  std::array<int64_t, WRITES_KEPT> written_at_ns_{};
  // The buffer that last started the stream, and when it was heard.
  int64_t started_buffer_ = 0;
  int64_t started_ns_ = 0;
};

}  // namespace vpc
