// Test fixture: a fresh virtual PC and fresh program state for every test, and the one scripted
// front-end that the tests drive the program with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "support/picture.h"

namespace testing_support {

// What the scripted front-end saw at one moment: a wait for a key, or a keyboard test that had a
// key planned (just before the key was queued).
struct Moment {
  Picture picture;            // palette indices, empty in text modes
  uint64_t generation = 0;    // the screen's generation
  size_t events = 0;          // lines in the event log by then
  std::vector<uint32_t> rgb;  // as a monitor shows it (only with record_rgb)
  int rgb_width = 0;
  int rgb_height = 0;
};

// A front-end that plays a script of keys and records what happened. Keys for waits are handed
// over one per wait, in order. A key for a poll is queued at that keyboard test, counted from 1
// over the tests that find the queue empty (one per sweep of a run). A wait with no key left, or
// a keyboard test past POLL_LIMIT, ends the process with status 3, as the headless runner
// does when its script runs out.
class ScriptedFrontend : public vpc::Frontend {
 public:
  // Lines of the event log are counted from events when given.
  explicit ScriptedFrontend(const std::vector<std::string>* events = nullptr) : events_(events) {}

  ScriptedFrontend& keys_at_waits(std::vector<vpc::KeyPress> keys);
  ScriptedFrontend& key_at_poll(int poll, vpc::KeyPress key);
  // No key will ever come: the console streams report the end of input.
  ScriptedFrontend& input_ends();
  // Keep the picture as a monitor shows it at every moment, too.
  ScriptedFrontend& record_rgb();
  // Keep every platform operation and its units.
  ScriptedFrontend& record_operations();

  void wait_for_key() override;
  void poll_keys() override;
  void on_operation(vpc::Op op, uint32_t units) override;
  void write_stdout(const char* data, size_t size) override;
  bool input_ended() override { return input_ended_; }

  // What happened.
  int waits = 0;                 // calls of wait_for_key
  int polls = 0;                 // calls of poll_keys
  std::vector<Moment> at_waits;  // one per wait, the one that found no key left included
  std::vector<Moment> at_polls;  // one per key planned at a poll
  std::vector<std::pair<vpc::Op, uint32_t>> operations;
  std::string out;  // what the program wrote to standard output

 private:
  struct KeyAtPoll {
    int poll;
    vpc::KeyPress key;
  };
  Moment moment() const;

  static constexpr int POLL_LIMIT = 1000000;  // far beyond any test's run, short of a hang

  const std::vector<std::string>* events_;
  std::vector<vpc::KeyPress> wait_keys_;
  size_t next_wait_key_ = 0;
  std::vector<KeyAtPoll> poll_keys_;
  bool input_ended_ = false;
  bool record_rgb_ = false;
  bool record_operations_ = false;
};

// Resets the virtual PC (VGA unless told otherwise) and the program's state, and records the
// event log and standard output of the test.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void reset(vpc::AdapterKind kind);
  // What start-up finds on a VGA adapter: graphics mode 18, 640 x 480, its screen frame.
  static void use_vga_graphics_mode();
  // Puts a fresh scripted front-end in place (nothing played or recorded yet, standard output
  // kept) and returns it.
  ScriptedFrontend& new_front();

  // Queues one key press per character.
  void type(const std::string& text);
  void press(uint8_t ascii, uint8_t scan);

  std::vector<std::string> events;  // the event log since the last reset
  // The front-end in place after every reset: no keys of its own until the test gives some.
  ScriptedFrontend front{&events};
  std::string& stdout_text = front.out;  // what the program wrote to standard output
};

}  // namespace testing_support
