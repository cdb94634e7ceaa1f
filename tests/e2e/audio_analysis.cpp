// Finds the tones in a recording of the program's sound (raw 32-bit float mono samples, as SDL's
// disk audio driver writes them) and prints one line per tone:
//   tone <start_ms> <duration_ms> <frequency_hz>
// A tone is a run of zero crossings at a steady period; two tones back to back at different
// pitches are two runs. Built and run by audio.sh.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double SAMPLE_RATE_HZ = 48000.0;
constexpr float ACTIVE_LEVEL = 0.02f;      // a sample this loud belongs to a tone
constexpr double PERIOD_TOLERANCE = 0.03;  // crossings further apart than this start a new tone
constexpr int MIN_CYCLES = 3;              // runs shorter than this are clicks, not tones

struct Tone {
  double start_s;
  double duration_s;
  double frequency_hz;
};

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

  // Rising zero crossings (interpolated, in seconds) where the signal around them is active.
  std::vector<double> rises;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      size_t lo = i >= 12 ? i - 12 : 0;
      size_t hi = std::min(samples.size(), i + 12);
      float peak = 0;
      for (size_t j = lo; j < hi; ++j) peak = std::max(peak, std::abs(samples[j]));
      if (peak < ACTIVE_LEVEL) continue;
      double frac = samples[i - 1] / static_cast<double>(samples[i - 1] - samples[i]);
      rises.push_back((static_cast<double>(i - 1) + frac) / SAMPLE_RATE_HZ);
    }
  }

  std::vector<Tone> tones;
  size_t run_start = 0;
  auto close_run = [&](size_t end) {  // rises [run_start, end)
    if (end - run_start >= static_cast<size_t>(MIN_CYCLES) + 1) {
      std::vector<double> periods;
      for (size_t k = run_start + 1; k < end; ++k) periods.push_back(rises[k] - rises[k - 1]);
      std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
      double period = periods[periods.size() / 2];
      tones.push_back({rises[run_start], rises[end - 1] - rises[run_start] + period, 1.0 / period});
    }
    run_start = end;
  };
  for (size_t k = 1; k < rises.size(); ++k) {
    double period = rises[k] - rises[k - 1];
    if (k - run_start >= 2) {
      double previous = rises[k - 1] - rises[k - 2];
      if (std::abs(period - previous) > PERIOD_TOLERANCE * previous) {
        close_run(k);
      }
    } else if (k - run_start == 1 && period > 0.01) {  // a gap, not a period
      run_start = k;
    }
  }
  close_run(rises.size());

  std::printf("samples %zu seconds %.3f\n", samples.size(),
              static_cast<double>(samples.size()) / SAMPLE_RATE_HZ);
  for (const Tone& t : tones) {
    std::printf("tone %.3f %.3f %.2f\n", t.start_s * 1e3, t.duration_s * 1e3, t.frequency_hz);
  }
  return 0;
}
