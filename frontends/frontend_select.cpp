#include "frontends/frontends.h"
#include "platform/machine.h"

namespace vpc {

#if !SPHERATRON_HAVE_WINDOW
// Built without SDL2: there is never a window.
bool start_window_frontend() {
  return false;
}
#endif

void start_best_frontend() {
  if (start_window_frontend()) {
    return;
  }
  if (start_terminal_frontend()) {
    return;
  }
  // Nothing to show graphics on: the program finds no graphics mode and says so.
  reset_machine(AdapterKind::none);
}

}  // namespace vpc
