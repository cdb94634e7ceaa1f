// Links between the parts of the virtual PC; not for the program or the front-ends.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace vpc::internal {

// Video adapter (video.cpp).
void video_reset(AdapterKind kind);
// Console echo of typed input at the console cursor: moves the cursor, never the text position.
// 8 erases the character before the cursor, 13 returns to column 1, 10 goes down a row
// (scrolling on the last row), anything else is drawn as a character.
void video_echo_char(uint8_t ch);

// Keyboard, console streams and ports (keyboard.cpp, console.cpp, ports.cpp).
void keyboard_reset();
void console_reset();
void ports_reset();

// Every platform service reports itself here, so that the front-end can pace and present.
void note_operation(Op op, uint32_t units = 1);
// The program is about to run an empty loop of this many passes (cpu.cpp).
void note_busy_loop(int16_t passes);

}  // namespace vpc::internal
