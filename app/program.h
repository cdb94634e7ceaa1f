// Start-up and the main menu.
#pragma once

#include <cstdint>

// The program's entry: mode search, defaults, then the menu for the life of the process.
// Ends the process (end_process) through option 4 or when no graphics mode exists.
[[noreturn]] void spheratron_main();

// Searches from mode 18 down for a graphics mode (4 or above); sets frame_right and
// frame_bottom; leaves the start-up mode active. Ends the process when none is accepted.
int16_t detect_graphics_mode();

// Draws the menu and returns the key chosen, '1' to '4'.
char show_main_menu();
