// Reading a key script's file.
#pragma once

#include <string>

namespace vpc::headless {

// Reads a whole file. On error: false, and reason says why (the system's words).
bool read_file(const std::string& path, std::string& text, std::string& reason);

}  // namespace vpc::headless
