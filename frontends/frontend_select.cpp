#include <unistd.h>

#include <cstdlib>

#include "frontends/frontends.h"
#include "platform/machine.h"

namespace vpc {

#if !SPHERATRON_HAVE_WINDOW
// Built without SDL2: there is never a window.
bool start_window_frontend() {
  return false;
}
#endif

namespace {

// Why neither interactive front-end can start, and what to do about it.
std::string why_nothing_starts() {
  const bool display =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  const bool terminal = ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0;
  if (!display && !terminal) {
    return "no display and no terminal: set DISPLAY, or run it in a terminal";
  }
  if (!display) {
    return "no display, and the terminal cannot draw (TERM=dumb?): set DISPLAY, or run it in a "
           "terminal";
  }
  return "the display cannot be opened and there is no terminal: check DISPLAY, or run it in a "
         "terminal";
}

}  // namespace

std::vector<std::string> frontend_names() {
  return {"window", "terminal", "none"};
}

bool start_frontend(const std::string& name, std::string* why) {
  why->clear();
  if (name == "window") {
    if (start_window_frontend()) {
      return true;
    }
    *why = "the window cannot start: no display could be opened (set DISPLAY)";
    return false;
  }
  if (name == "terminal") {
    if (start_terminal_frontend()) {
      return true;
    }
    *why = "the terminal front-end cannot start: standard input and output must be a terminal";
    return false;
  }
  if (name == "none") {
    reset_machine(AdapterKind::none);
    return true;
  }
  if (start_window_frontend() || start_terminal_frontend()) {
    return true;
  }
  // Nothing to show graphics on: the program finds no graphics mode and says so.
  *why = why_nothing_starts();
  reset_machine(AdapterKind::none);
  return true;
}

void start_best_frontend() {
  std::string why;
  start_frontend("", &why);
}

}  // namespace vpc
