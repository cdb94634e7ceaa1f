#include "frontends/headless/process_stop.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>

namespace vpc::headless {

namespace {

// How often a wait with a time limit looks again.
constexpr long WAIT_STEP_NS = 5'000'000;
constexpr int NS_PER_MS = 1'000'000;

}  // namespace

bool wait_process(pid_t pid, int timeout_ms, int* status) {
  long waited_ns = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) {
      return true;  // ended, or not ours to wait for any more
    }
    if (waited_ns >= static_cast<long>(timeout_ms) * NS_PER_MS) {
      return false;
    }
    timespec step{0, WAIT_STEP_NS};
    ::nanosleep(&step, nullptr);
    waited_ns += WAIT_STEP_NS;
  }
}

int stop_process(pid_t pid, int grace_ms) {
  int status = 0;
  ::kill(pid, SIGTERM);
  if (!wait_process(pid, grace_ms, &status)) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

}  // namespace vpc::headless
