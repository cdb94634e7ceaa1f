// Links between the parts of the virtual PC; not for the program or the front-ends.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace vpc::internal {

// Console echo of typed input at the console cursor: moves the cursor, never the text position.
// 8 erases the character before the cursor, 13 returns to column 1, 10 goes down a row
// (scrolling on the last row), anything else is drawn as a character (video_text.cpp).
void video_echo_char(uint8_t ch);

// Every platform service reports itself here: the operation's cost goes on the emulated clock,
// then the front-end hears of it, so that it can pace and present.
void note_operation(Op op, uint32_t units = 1);
// The program is about to run an empty loop of this many passes (cpu.cpp): its time goes on the
// emulated clock, then the front-end hears of it.
void note_busy_loop(int16_t passes);

}  // namespace vpc::internal
