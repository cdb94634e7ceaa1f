// The virtual PC as a whole: which adapter it has, who shows it, and where its events go.
#include "platform/machine.h"

#include <cstdio>

#include "platform/internal.h"

namespace vpc {

namespace {

AdapterKind current_kind = AdapterKind::vga;
Frontend* current_frontend = nullptr;
std::function<void(const std::string&)> event_log;

}  // namespace

void Frontend::write_stdout(const char* data, size_t size) {
  if (size > 0) {
    std::fwrite(data, 1, size, stdout);
  }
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

}  // namespace internal

}  // namespace vpc
