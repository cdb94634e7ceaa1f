#include "frontends/headless/offline_clock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/pace.h"

namespace vpc {

OfflineClock::OfflineClock(int speed_step)
    : speed_factor_(SPEED_STEPS[std::clamp<int>(speed_step, 0, std::size(SPEED_STEPS) - 1)]) {}

void OfflineClock::advance(int64_t by_ns) {
  if (observer_ != nullptr) {
    observer_->before_advance(now_ns_);
  }
  now_ns_ += by_ns;
}

void OfflineClock::on_operation(Op op, uint32_t units) {
  advance(std::llround(static_cast<double>(operation_cost_ns(op, units)) / speed_factor_));
}

void OfflineClock::on_busy_loop(int16_t passes) {
  if (passes > 0) {
    advance(std::llround(static_cast<double>(passes) * EMULATED_LOOP_PASS_NS / speed_factor_));
  }
}

void OfflineClock::idle_until(int64_t at_ns) {
  if (at_ns > now_ns_) {
    advance(at_ns - now_ns_);
  }
}

}  // namespace vpc
