// The keyboard of the virtual PC: one queue of key presses, read as the keyboard BIOS gave them.
#include <cstddef>
#include <deque>
#include <optional>

#include "platform/display.h"
#include "platform/internal.h"
#include "platform/machine.h"
#include "platform/process.h"

namespace vpc {

namespace {

// Far more than the 15 keys a PC's type-ahead buffer held, so that scripts and tests may queue
// whole answers at once, yet bounded: a front-end that floods the queue loses keys, not memory.
constexpr size_t KEY_QUEUE_CAPACITY_KEYS = 4096;

std::deque<KeyPress> queue;
// The scan code of a key without a character code, due at the next read after its 0.
std::optional<uint8_t> pending_scan;

}  // namespace

void push_key(KeyPress key) {
  if (queue.size() < KEY_QUEUE_CAPACITY_KEYS) {
    queue.push_back(key);
  }
}

bool keyboard_empty() {
  return queue.empty() && !pending_scan.has_value();
}

namespace internal {

void keyboard_reset() {
  queue.clear();
  pending_scan.reset();
}

}  // namespace internal

}  // namespace vpc

uint8_t wait_key() {
  vpc::internal::note_operation(vpc::Op::key_wait);
  if (vpc::pending_scan.has_value()) {
    const uint8_t scan = *vpc::pending_scan;
    vpc::pending_scan.reset();
    return scan;
  }
  while (vpc::queue.empty()) {
    vpc::Frontend* shown = vpc::frontend();
    if (shown == nullptr) {
      // Nobody can ever type: the program would wait for ever.
      end_process(vpc::STATUS_SCRIPT_ENDED);
    }
    shown->wait_for_key();
  }
  const vpc::KeyPress key = vpc::queue.front();
  vpc::queue.pop_front();
  if (key.ascii == 0) {
    vpc::pending_scan = key.scan;
  }
  return key.ascii;
}

int16_t key_waiting() {
  vpc::internal::note_operation(vpc::Op::key_test);
  if (!vpc::keyboard_empty()) {
    return 1;
  }
  if (vpc::Frontend* shown = vpc::frontend(); shown != nullptr) {
    shown->poll_keys();
  }
  return vpc::queue.empty() ? 0 : 1;
}
