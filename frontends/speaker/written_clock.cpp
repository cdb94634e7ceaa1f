/*
 * Keeps recent write times in a ring, so a late dry report can restart the count at a past buffer.
 */
#include "frontends/speaker/written_clock.h"

#include <algorithm>

namespace vpc {

void WrittenClock::wrote(int64_t now_ns) {
  written_at_ns_[static_cast<size_t>(written_ % WRITES_KEPT)] = now_ns;
  ++written_;
}

void WrittenClock::ran_dry(int64_t stopped_at, int64_t now_ns) {
  // With 100 written, positions 36 to 99 still have their times.
  if (stopped_at >= 0 && stopped_at < written_ && written_ - stopped_at <= WRITES_KEPT) {
    const int64_t in_turn = started_ns_ + (stopped_at - started_buffer_) * buffer_ns_;
    // Due in turn at 40 but written at 50, it counts as heard at 50.
    started_ns_ = std::max(written_at_ns_[static_cast<size_t>(stopped_at % WRITES_KEPT)], in_turn);
    started_buffer_ = stopped_at;
    return;
  }
  started_buffer_ = written_;
  started_ns_ = now_ns;
}

}  // namespace vpc
