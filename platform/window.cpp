/*
 * Provides no window: the start function does nothing and returns false.
 */
#include "platform/frontends.h"

namespace vpc {

bool start_window_frontend() { return false; }

}  // namespace vpc
