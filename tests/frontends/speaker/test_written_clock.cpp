// When a server's stream hears each buffer written: buffer after buffer from the one that started
// the stream, and after the server says the stream ran dry, from the buffer at that position. The
// server's word that comes for a stream fed in time (it comes now and then on a busy host) must
// move nothing: every tone after it would be heard off its time by what it moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "frontends/speaker/written_clock.h"
#include "support/cases.h"

namespace {

constexpr int64_t MS = 1'000'000;
constexpr int64_t BUFFER_NS = MS;
constexpr int64_t START_NS = 1000 * MS;
// Buffers are written this many ahead of the one heard, as a stream holds them.
constexpr int64_t AHEAD = 5;

struct RanDryCase {
  const char* name;
  int64_t written;    // buffers written since the stream started
  int64_t late_from;  // from this buffer on, each written late_ns after it was due (-1: none)
  int64_t late_ns;
  int64_t stopped_at;  // where the server says the stream ran dry (-1: not known)
  int64_t now_ns;      // when the device hears of it
  int64_t next_heard_ns;
};

class WrittenClockRanDry : public ::testing::TestWithParam<RanDryCase> {};

TEST_P(WrittenClockRanDry, HeardFromTheBufferThatStartedItAgain) {
  const RanDryCase& c = GetParam();
  vpc::WrittenClock clock(BUFFER_NS);
  clock.ran_dry(-1, START_NS);  // the first buffer starts the stream
  for (int64_t k = 0; k < c.written; ++k) {
    int64_t at = START_NS + std::max<int64_t>(0, k - AHEAD) * BUFFER_NS;
    if (c.late_from >= 0 && k >= c.late_from) {
      at = START_NS + k * BUFFER_NS + c.late_ns;
    }
    clock.wrote(at);
  }
  clock.ran_dry(c.stopped_at, c.now_ns);
  EXPECT_EQ(clock.next_heard_ns(), c.next_heard_ns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenClockRanDry,
    ::testing::Values(
        // Written well ahead of its turn: the stream never stopped, and nothing moves.
        RanDryCase{"fed_in_time_moves_nothing", 20, -1, 0, 12, START_NS + 15 * MS,
                   START_NS + 20 * MS},
        // Written 3 ms after its turn (and those after it with it): heard from when it came.
        RanDryCase{"written_late_is_heard_when_written", 20, 12, 3 * MS, 12, START_NS + 20 * MS,
                   START_NS + 15 * MS + 8 * MS},
        // No position: the next buffer written starts the stream.
        RanDryCase{"position_not_known", 20, -1, 0, -1, START_NS + 30 * MS, START_NS + 30 * MS},
        // Dry after all that was written (the device let it run dry): the same.
        RanDryCase{"dry_after_the_last_buffer", 20, -1, 0, 20, START_NS + 30 * MS,
                   START_NS + 30 * MS},
        // A position whose write time is no longer kept: the same.
        RanDryCase{"position_no_longer_kept", 200, -1, 0, 100, START_NS + 300 * MS,
                   START_NS + 300 * MS}),
    testing_support::CaseName{});

}  // namespace
