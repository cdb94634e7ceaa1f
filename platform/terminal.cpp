#include "platform/frontends.h"

namespace vpc {

bool start_terminal_frontend() { return false; }

}  // namespace vpc
