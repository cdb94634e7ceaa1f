/*
 * Building one sets the speed of the machine's shared clock, so the latest one built decides it.
 */
#include "frontends/headless/offline_clock.h"

namespace vpc {

OfflineClock::OfflineClock(int speed_step) {
  set_clock_speed_step(speed_step);
}

}  // namespace vpc
