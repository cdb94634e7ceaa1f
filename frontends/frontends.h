// The interactive front-ends and the choice between them.
#pragma once

#include <string>
#include <vector>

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

// The names start_frontend takes.
std::vector<std::string> frontend_names();
// Starts the front-end of that name, or with an empty name the best one, as start_best_frontend.
// A named front-end that cannot start: false, and *why says why. The best one falling back to no
// graphics at all: true, and *why says why nothing could start and what to do.
bool start_frontend(const std::string& name, std::string* why);

}  // namespace vpc
