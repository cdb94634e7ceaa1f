// Waiting for and ending a child process within a time limit. Async-signal-safe: the signal
// handler that removes a killed run's files ends the encoder with it.
#pragma once

#include <sys/types.h>

namespace vpc::headless {

// Waits up to timeout_ms for the process to end. True, with its wait status, when it did.
bool wait_process(pid_t pid, int timeout_ms, int* status);

// Asks the process to end (SIGTERM), kills it (SIGKILL) if it is still there after grace_ms,
// and reaps it. Its wait status.
int stop_process(pid_t pid, int grace_ms);

}  // namespace vpc::headless
