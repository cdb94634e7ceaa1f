// The interactive front-ends and the choice between them.
#pragma once

namespace vpc {

// Opens the SDL2 window (with audio where a device exists) and installs it as the front-end.
// Returns false, changing nothing, when no display is available.
bool start_window_frontend();

// Takes over the controlling terminal and installs it as the front-end. Returns false, changing
// nothing, when standard input and output are not a terminal.
bool start_terminal_frontend();

// Window when a display is available, else the terminal, else a virtual PC with no graphics at
// all, on which the program ends with its own message.
void start_best_frontend();

}  // namespace vpc
