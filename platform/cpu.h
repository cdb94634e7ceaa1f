// The processor as the program's timing sees it: an empty loop counted down in passes.
#pragma once

#include <cstdint>

namespace vpc {

// Counts a 16-bit counter held in memory down from passes while it is positive, doing nothing
// else: the shape of the tones' busy loop. The tones run it, and the pacer's calibration times
// this very function, so that what is measured is exactly what runs. Nothing for 0 or below.
// The front-end hears of every count before it runs (Frontend::on_busy_loop).
void count_down_passes(int16_t passes);

// Passes run by count_down_passes since the process started: a clock in loop passes, for a host
// whose own clocks are too coarse to time a tone (a browser's, coarsened to 100 microseconds).
// Never reset, like any clock.
uint64_t passes_run();

}  // namespace vpc
