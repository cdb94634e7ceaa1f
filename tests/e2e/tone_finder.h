// Finds the tones in a recording of the program's sound (mono samples at 48 kHz, full scale 1):
// where each starts, how long it lasts, its pitch. Shared by the end-to-end recording check
// (audio_analysis.cpp) and the capture tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tone_finder {

constexpr double SAMPLE_RATE_HZ = 48000.0;
constexpr float ACTIVE_LEVEL = 0.02f;      // a sample this loud belongs to a tone
constexpr double PERIOD_TOLERANCE = 0.03;  // crossings further apart than this start a new tone
constexpr double MIN_TONE_S = 0.0005;      // the program's shortest tone lasts 2 ms or more
constexpr int MIN_CYCLES = 1;              // runs shorter than this are clicks, not tones
// A tone lasts while the wave reaches half the speaker's level (0.25 of full scale): its fades
// in and out are symmetric, so this measures the time from switching on to switching off.
constexpr float HALF_LEVEL = 0.125f;

struct Tone {
  double start_s;
  double duration_s;
  double frequency_hz;
};

inline std::vector<Tone> find_tones(const std::vector<float>& samples) {
  // A tone is a stretch of sound: it ends where the wave stays below half level for longer than
  // any tone's transitions last. Within it, the pitch is the period of its rising zero
  // crossings; where the period changes (the front wall's two tones back to back) a new tone
  // begins.
  std::vector<Tone> tones;
  auto add_region = [&](size_t a, size_t b) {  // loud samples [a, b]
    std::vector<double> rises;
    for (size_t i = a + 1; i <= b; ++i) {
      if (samples[i - 1] < 0 && samples[i] >= 0) {
        double frac = samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
        rises.push_back((static_cast<double>(i - 1) + frac) / SAMPLE_RATE_HZ);
      }
    }
    if (rises.size() < static_cast<size_t>(MIN_CYCLES) + 1) return;
    double tone_start = static_cast<double>(a) / SAMPLE_RATE_HZ;
    size_t run_start = 0;
    auto close_run = [&](size_t end, double tone_end) {
      std::vector<double> periods;
      for (size_t k = run_start + 1; k < end; ++k) periods.push_back(rises[k] - rises[k - 1]);
      // The crossing or two where one pitch hands over to the next is no tone of its own.
      if (!periods.empty() && tone_end - tone_start >= MIN_TONE_S) {
        std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
        tones.push_back({tone_start, tone_end - tone_start, 1.0 / periods[periods.size() / 2]});
      }
    };
    for (size_t k = 2; k < rises.size(); ++k) {
      double period = rises[k] - rises[k - 1];
      double previous = rises[k - 1] - rises[k - 2];
      if (k - run_start >= 2 && std::abs(period - previous) > PERIOD_TOLERANCE * previous) {
        close_run(k, rises[k - 1]);
        tone_start = rises[k - 1];
        run_start = k - 1;
      }
    }
    close_run(rises.size(), static_cast<double>(b + 1) / SAMPLE_RATE_HZ);
  };
  constexpr size_t QUIET_SAMPLES = 15;  // 0.3 ms
  size_t region_start = 0;
  size_t last_loud = 0;
  bool in_region = false;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) >= HALF_LEVEL) {
      if (!in_region) {
        in_region = true;
        region_start = i;
      }
      last_loud = i;
    } else if (in_region && i - last_loud > QUIET_SAMPLES) {
      add_region(region_start, last_loud);
      in_region = false;
    }
  }
  if (in_region) add_region(region_start, last_loud);
  return tones;
}

}  // namespace tone_finder
