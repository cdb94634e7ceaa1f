// The tones a test caused, read back from the port writes in the event log.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace physics_testing {

// The frequency (Hz) of every tone started since the log was cleared: each "out 0x43 0xb6" is
// followed by the low and then the high byte of the divisor on port 0x42. Known divisors are
// mapped back to the frequency that gives them.
inline std::vector<unsigned> tones_from(const std::vector<std::string>& events) {
  // divisor, frequency_hz
  const unsigned known[][2] = {{1193, 1000}, {596, 2000}, {238, 5000}, {149, 8000}, {1704, 700}};
  std::vector<unsigned> tones;
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    if (events[i] != "out 0x43 0xb6") {
      continue;
    }
    unsigned low = 0;
    unsigned high = 0;
    if (std::sscanf(events[i + 1].c_str(), "out 0x42 0x%x", &low) != 1 ||
        std::sscanf(events[i + 2].c_str(), "out 0x42 0x%x", &high) != 1) {
      tones.push_back(0);
      continue;
    }
    const unsigned divisor = low | (high << 8);
    unsigned frequency = divisor;  // an unknown divisor shows as itself
    for (const auto& row : known) {
      if (row[0] == divisor) {
        frequency = row[1];
      }
    }
    tones.push_back(frequency);
  }
  return tones;
}

}  // namespace physics_testing
