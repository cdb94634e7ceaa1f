// The keyboard queue as the program reads it: character codes, the 0 then scan code of keys
// without one, and the test that does not consume.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "support/fixture.h"

namespace {

class Keyboard : public testing_support::MachineTest {};

TEST_F(Keyboard, CharacterKeyGivesItsCodeOnly) {
  press('3', 0x04);
  press('x', 0x2D);
  EXPECT_EQ(wait_key(), '3');
  EXPECT_EQ(wait_key(), 'x');
  EXPECT_TRUE(vpc::keyboard_empty());
}

TEST_F(Keyboard, KeyWithoutCharacterGivesZeroThenScanCode) {
  press(0, 0x31);  // Alt+N
  press('4', 0x05);
  EXPECT_EQ(wait_key(), 0);
  EXPECT_FALSE(vpc::keyboard_empty());  // the scan code is still due
  EXPECT_NE(key_waiting(), 0);
  EXPECT_EQ(wait_key(), 0x31);
  EXPECT_EQ(wait_key(), '4');
}

TEST_F(Keyboard, KeyWaitingDoesNotConsume) {
  EXPECT_EQ(key_waiting(), 0);
  press('q', 0x10);
  EXPECT_NE(key_waiting(), 0);
  EXPECT_NE(key_waiting(), 0);
  EXPECT_EQ(wait_key(), 'q');
  EXPECT_EQ(key_waiting(), 0);
}

// Keys that arrive only when the program asks for them, as a front-end delivers them.
TEST_F(Keyboard, EmptyQueueAsksTheFrontEnd) {
  front.keys_at_waits({{'w', 0x11}}).key_at_poll(3, {'p', 0x19});
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_NE(key_waiting(), 0);
  EXPECT_EQ(front.polls, 3);
  EXPECT_NE(key_waiting(), 0);  // a waiting key needs no poll
  EXPECT_EQ(front.polls, 3);
  EXPECT_EQ(wait_key(), 'p');
  EXPECT_EQ(front.waits, 0);
  EXPECT_EQ(wait_key(), 'w');
  EXPECT_EQ(front.waits, 1);
}

TEST_F(Keyboard, WaitingWithNoFrontEndEndsTheProcess) {
  vpc::set_frontend(nullptr);
  try {
    wait_key();
    FAIL() << "wait_key returned with nothing to read";
  } catch (const vpc::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 3);
  }
  EXPECT_EQ(key_waiting(), 0);
}

TEST_F(Keyboard, ResetEmptiesTheQueueAndThePendingScanCode) {
  press(0, 0x3B);
  press('a', 0x1E);
  EXPECT_EQ(wait_key(), 0);
  vpc::reset_machine(vpc::AdapterKind::vga);
  EXPECT_TRUE(vpc::keyboard_empty());
  EXPECT_EQ(key_waiting(), 0);
}

}  // namespace
