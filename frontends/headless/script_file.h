// Reading a key script's file.
#pragma once

#include <cstddef>
#include <string>

namespace vpc::headless {

// The largest key script read: far beyond any typed or recorded one, and a bound on what an
// endless source (/dev/zero, a pipe that never ends) can make the runner hold.
constexpr size_t MAX_SCRIPT_BYTES = size_t{64} << 20;

// Reads a whole key script, as it comes, holding at most limit_bytes. On error (or when the file
// holds more): false, and reason says why (the system's words, or the limit).
bool read_script_file(const std::string& path, std::string& text, std::string& reason,
                      size_t limit_bytes = MAX_SCRIPT_BYTES);

}  // namespace vpc::headless
