// The virtual PC as a whole: which adapter it has, who shows it, and where its events go.
#include "platform/machine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/internal.h"

namespace vpc {

namespace {

AdapterKind current_kind = AdapterKind::vga;
Frontend* current_frontend = nullptr;
std::function<void(const std::string&)> event_log;
// Why the first failed write of standard output failed; 0 while none has. It belongs to the
// process, not to the virtual PC: a reset leaves it.
int stdout_errno = 0;

void note_stdout_failure() {
  if (stdout_errno == 0) {
    stdout_errno = errno != 0 ? errno : EIO;
  }
}

}  // namespace

void write_standard_output(const char* data, size_t size) {
  if (size == 0) {
    return;
  }
  errno = 0;
  if (std::fwrite(data, 1, size, stdout) != size) {
    note_stdout_failure();
  }
}

bool flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    note_stdout_failure();
  }
  return stdout_errno == 0;
}

int finish_process(int status, const char* name) {
  if (flush_standard_output()) {
    return status;
  }
  if (stdout_errno == EPIPE) {
    // Only seen with SIGPIPE ignored: the reader went away, which a pipeline does on purpose
    // (head, a pager quit early). End as the signal would have ended it.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    return 128 + SIGPIPE;
  }
  std::fprintf(stderr, "%s: cannot write the standard output: %s\n", name,
               std::strerror(stdout_errno));
  return 1;
}

void Frontend::write_stdout(const char* data, size_t size) {
  write_standard_output(data, size);
}

void reset_machine(AdapterKind kind) {
  current_kind = kind;
  current_frontend = nullptr;
  event_log = nullptr;
  internal::video_reset(kind);
  internal::keyboard_reset();
  internal::console_reset();
  internal::ports_reset();
}

AdapterKind adapter_kind() {
  return current_kind;
}

void set_frontend(Frontend* frontend) {
  current_frontend = frontend;
}

Frontend* frontend() {
  return current_frontend;
}

void set_event_log(std::function<void(const std::string&)> log) {
  event_log = std::move(log);
}

bool event_log_enabled() {
  return static_cast<bool>(event_log);
}

void log_event(const std::string& line) {
  if (event_log) {
    event_log(line);
  }
}

namespace internal {

void note_operation(Op op, uint32_t units) {
  if (current_frontend != nullptr) {
    current_frontend->on_operation(op, units);
  }
}

void note_busy_loop(int16_t passes) {
  if (current_frontend != nullptr) {
    current_frontend->on_busy_loop(passes);
  }
}

}  // namespace internal

}  // namespace vpc
