// Finds the tones in a recording of the program's sound (raw 32-bit float mono samples, as SDL's
// disk audio driver writes them) and prints one line per tone:
//   tone <start_ms> <duration_ms> <frequency_hz>
// Tones above MARKER_MIN_HZ are none of the program's (its highest is 8008 Hz): the marker that
// audio.sh plays beside it at a key press, left out. Built by CMake, run by audio.sh.
#include <cstdio>
#include <vector>

#include "tone_finder.h"

namespace {

constexpr double MARKER_MIN_HZ = 10000.0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s recording.raw\n", argv[0]);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  std::vector<float> samples;
  float buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, sizeof(float), 4096, file)) > 0) {
    samples.insert(samples.end(), buffer, buffer + got);
  }
  std::fclose(file);

  const std::vector<tone_finder::Tone> tones = tone_finder::find_tones(samples);
  std::printf("samples %zu seconds %.3f\n", samples.size(),
              static_cast<double>(samples.size()) / tone_finder::SAMPLE_RATE_HZ);
  for (const tone_finder::Tone& t : tones) {
    if (t.frequency_hz >= MARKER_MIN_HZ) {
      continue;
    }
    std::printf("tone %.3f %.3f %.2f\n", t.start_s * 1e3, t.duration_s * 1e3, t.frequency_hz);
  }
  return 0;
}
