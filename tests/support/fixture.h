// Test fixture: a fresh virtual PC and fresh program state for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine.h"

namespace testing_support {

// Resets the virtual PC (VGA unless told otherwise) and the program's state, and records the
// event log and standard output of the test.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void reset(vpc::AdapterKind kind);
  // What start-up finds on a VGA adapter: graphics mode 18, 640 x 480, its screen frame.
  static void use_vga_graphics_mode();

  // Queues one key press per character.
  void type(const std::string& text);
  void press(uint8_t ascii, uint8_t scan);

  std::vector<std::string> events;  // the event log since the last reset
  std::string stdout_text;          // what the program wrote to standard output
};

}  // namespace testing_support
