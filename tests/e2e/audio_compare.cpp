// Compares a recording of a run's sound, as heard (raw 32-bit float mono samples at 48 kHz), with
// the headless runner's WAV of the same keys, which has every tone at its due time on the emulated
// clock. The recording's tones must be the WAV's first tones, pitch for pitch; each tone's onset
// in the recording minus its onset in the WAV is its offset, and every offset must lie close to
// the run's median offset: the sound's time axis follows the emulated clock whatever the device
// and the sound server did between the tones. Prints
//   compared <tones> median_offset_ms <m> worst_ms <signed worst offset from the median>
//   first_chirp_after_marker_ms <ms> (when the recording holds a marker)
// A marker is a short tone above MARKER_MIN_HZ played beside the program at the moment of a key
// press: the first chirp's distance from it is the time from the key to the sound.
// Usage: audio_compare recording.raw offline.wav. Exit status 1 when the tones differ in number
// or pitch, 2 for unreadable input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tone_finder.h"

namespace {

constexpr double MARKER_MIN_HZ = 10000.0;  // the program's highest tone is 8008 Hz
constexpr double PITCH_TOLERANCE = 0.01;   // a tone matches one of the WAV within 1%
// A recording may stop in the middle of a tone: its last tone is compared only by its start.

bool read_all(const char* path, std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::perror(path);
    return false;
  }
  unsigned char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return true;
}

uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The samples of a 16-bit mono WAV, in -1 to 1.
bool read_wav(const char* path, std::vector<float>& samples) {
  std::vector<unsigned char> bytes;
  if (!read_all(path, bytes)) {
    return false;
  }
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    std::fprintf(stderr, "%s: not a WAV file\n", path);
    return false;
  }
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = le32(bytes.data() + at + 4);
    if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      const size_t end = std::min(bytes.size(), at + 8 + static_cast<size_t>(size));
      for (size_t i = at + 8; i + 1 < end; i += 2) {
        const auto v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
        samples.push_back(static_cast<float>(v) / 32768.0f);
      }
      return true;
    }
    at += 8 + size + (size & 1);
  }
  std::fprintf(stderr, "%s: no data chunk\n", path);
  return false;
}

bool read_raw(const char* path, std::vector<float>& samples) {
  std::vector<unsigned char> bytes;
  if (!read_all(path, bytes)) {
    return false;
  }
  samples.resize(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return true;
}

bool same_pitch(double a, double b) {
  return std::fabs(a - b) <= PITCH_TOLERANCE * b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s recording.raw offline.wav\n", argv[0]);
    return 2;
  }
  std::vector<float> heard_samples;
  std::vector<float> due_samples;
  if (!read_raw(argv[1], heard_samples) || !read_wav(argv[2], due_samples)) {
    return 2;
  }
  std::vector<tone_finder::Tone> heard;
  double marker_s = -1;
  for (const tone_finder::Tone& t : tone_finder::find_tones(heard_samples)) {
    if (t.frequency_hz >= MARKER_MIN_HZ) {
      if (heard.empty() && marker_s < 0) {
        marker_s = t.start_s;
      }
      continue;
    }
    heard.push_back(t);
  }
  const std::vector<tone_finder::Tone> due = tone_finder::find_tones(due_samples);
  if (heard.empty() || heard.size() > due.size()) {
    std::printf("compared 0 heard %zu due %zu\n", heard.size(), due.size());
    return 1;
  }
  std::vector<double> offsets;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (!same_pitch(heard[i].frequency_hz, due[i].frequency_hz)) {
      std::printf("tone %zu: heard %.1f Hz at %.3f s, due %.1f Hz at %.3f s\n", i + 1,
                  heard[i].frequency_hz, heard[i].start_s, due[i].frequency_hz, due[i].start_s);
      return 1;
    }
    offsets.push_back(heard[i].start_s - due[i].start_s);
  }
  std::vector<double> sorted = offsets;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  double worst = 0;
  size_t worst_tone = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (std::fabs(offsets[i] - median) > std::fabs(worst)) {
      worst = offsets[i] - median;
      worst_tone = i + 1;
    }
  }
  std::printf("compared %zu median_offset_ms %.3f worst_ms %.3f worst_tone %zu\n", offsets.size(),
              median * 1e3, worst * 1e3, worst_tone);
  if (marker_s >= 0) {
    std::printf("first_chirp_after_marker_ms %.3f\n", (heard[0].start_s - marker_s) * 1e3);
  }
  if (std::getenv("AUDIO_COMPARE_ALL") != nullptr) {
    for (size_t i = 0; i < offsets.size(); ++i) {
      std::printf("tone %zu due_ms %.3f off_ms %.3f hz %.0f\n", i + 1, due[i].start_s * 1e3,
                  (offsets[i] - median) * 1e3, due[i].frequency_hz);
    }
  }
  return 0;
}
