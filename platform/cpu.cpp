#include "platform/cpu.h"

#include "platform/internal.h"

namespace vpc {

namespace {

uint64_t passes_so_far = 0;

}  // namespace

// Kept out of line (even under link-time optimisation) so that the tones and the calibration run
// the same instructions. The counter is volatile so that every pass loads and stores it.
[[gnu::noinline]] void count_down_passes(int16_t passes) {
  internal::note_busy_loop(passes);
  volatile int16_t count = passes;
  while (count > 0) {
    count = static_cast<int16_t>(count - 1);
  }
  if (passes > 0) {
    passes_so_far += static_cast<uint64_t>(passes);
  }
}

uint64_t passes_run() {
  return passes_so_far;
}

}  // namespace vpc
