// The speaker's sound as the audio device receives it: pitch, no DC, no aliasing, no clicks of
// its own, tone lengths kept; and the placing of speaker changes on the audio stream.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "frontends/speaker/speaker_synth.h"
#include "support/fixture.h"

namespace {

constexpr int RATE_HZ = vpc::AUDIO_SAMPLE_RATE_HZ;
constexpr double PIT_HZ = 1193180.0;

std::vector<float> render_tone(double frequency_hz, int64_t start, int64_t length, int64_t total) {
  vpc::SpeakerSynth synth(RATE_HZ);
  synth.change(start, frequency_hz);
  synth.change(start + length, 0.0);
  std::vector<float> out(static_cast<size_t>(total));
  synth.render(out.data(), out.size());
  return out;
}

// Amplitude of the signal's component at this frequency, as a sine's, through a Hann window so
// that a strong tone nearby does not leak into the bin.
double amplitude_at(const std::vector<float>& x, size_t from, size_t to, double frequency_hz) {
  std::complex<double> sum = 0;
  double weights = 0;
  const double n = static_cast<double>(to - from);
  for (size_t i = from; i < to; ++i) {
    double t = static_cast<double>(i) / RATE_HZ;
    double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i - from) / n);
    sum +=
        w * static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * frequency_hz * t);
    weights += w;
  }
  return 2.0 * std::abs(sum) / weights;
}

class AudioTest : public testing_support::MachineTest {};

class ToneTest : public AudioTest, public ::testing::WithParamInterface<int> {};

// The pitches of the program's tones, as the timer's divisors make them.
INSTANTIATE_TEST_SUITE_P(Divisors, ToneTest, ::testing::Values(1704, 1193, 596, 397, 238, 149),
                         [](const ::testing::TestParamInfo<int>& divisor) {
                           return "divisor_" + std::to_string(divisor.param);
                         });

TEST_P(ToneTest, PitchByZeroCrossingsIsWithinOnePercentAndThereIsNoDc) {
  const double frequency_hz = PIT_HZ / GetParam();
  const int64_t start = 480;
  std::vector<float> out = render_tone(frequency_hz, start, RATE_HZ, RATE_HZ + 2 * 4800);
  // Steady part: from 10 ms in to 10 ms before the end.
  const size_t from = start + 480;
  const size_t to = start + RATE_HZ - 480;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if ((out[i - 1] < 0) != (out[i] < 0)) {
      ++crossings;
    }
  }
  double measured_hz = crossings / 2.0 / (static_cast<double>(to - from) / RATE_HZ);
  EXPECT_NEAR(measured_hz, frequency_hz, frequency_hz * 0.01);
  // No DC, over the tone and over the whole recording with its start and stop.
  double sum = 0;
  double whole = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    whole += out[i];
    if (i >= from && i < to) sum += out[i];
  }
  EXPECT_LT(std::abs(sum / static_cast<double>(to - from)), 1e-3 * vpc::SPEAKER_LEVEL);
  EXPECT_LT(std::abs(whole / static_cast<double>(out.size())), 1e-3 * vpc::SPEAKER_LEVEL);
  // The square wave's fundamental is there at the level asked for (4/pi of it).
  EXPECT_NEAR(amplitude_at(out, from, to, frequency_hz), 4 / std::numbers::pi * vpc::SPEAKER_LEVEL,
              0.02 * vpc::SPEAKER_LEVEL);
}

TEST_F(AudioTest, TheHighestToneHasNoAliasOfItsHarmonics) {
  const double frequency_hz = PIT_HZ / 149;  // 8007.9 Hz: only the fundamental is below 24 kHz
  std::vector<float> out = render_tone(frequency_hz, 0, RATE_HZ, RATE_HZ);
  const size_t from = 480;
  const size_t to = RATE_HZ - 480;
  double fundamental = amplitude_at(out, from, to, frequency_hz);
  ASSERT_GT(fundamental, 0.25);
  // Where a naively sampled square wave folds its 3rd to 15th harmonics.
  for (int k = 3; k <= 15; k += 2) {
    double folded = std::fmod(k * frequency_hz, RATE_HZ);
    if (folded > RATE_HZ / 2.0) folded = RATE_HZ - folded;
    EXPECT_LT(amplitude_at(out, from, to, folded), fundamental * 1e-3)
        << "harmonic " << k << " folded to " << folded << " Hz";
  }
}

TEST_F(AudioTest, StartAndStopAreRampsNotSteps) {
  const int64_t start = 1000;
  const int64_t length = 4800;
  std::vector<float> out = render_tone(PIT_HZ / 1193, start, length, 9600);
  const float level = vpc::SPEAKER_LEVEL;
  for (int64_t i = 0; i < start; ++i) {
    ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
  }
  // The first 0.1 ms stays close to silence, and the wave grows from there.
  for (int64_t i = start; i < start + 5; ++i) {
    EXPECT_LT(std::abs(out[static_cast<size_t>(i)]), 0.15f * level) << i;
  }
  // After the stop: the last 0.1 ms of the fade is quiet, and then silence (but for a tail of
  // the DC blocker far below hearing).
  const int64_t ramp = static_cast<int64_t>(vpc::SPEAKER_RAMP_NS * RATE_HZ / 1e9);
  for (int64_t i = start + length + ramp - 5; i < start + length + ramp; ++i) {
    EXPECT_LT(std::abs(out[static_cast<size_t>(i)]), 0.15f * level) << i;
  }
  for (size_t i = static_cast<size_t>(start + length + ramp + 1); i < out.size(); ++i) {
    ASSERT_LT(std::abs(out[i]), 1e-3f * level) << i;
  }
}

TEST_F(AudioTest, ToneLengthFollowsTheChangesToTheSample) {
  // 15 ms and 2.5 ms tones: the sound lasts from one change to the next, plus the fade.
  for (int64_t length : {720, 120}) {
    std::vector<float> out = render_tone(PIT_HZ / 596, 2000, length, 4000);
    int64_t first = -1;
    int64_t last = -1;
    for (size_t i = 0; i < out.size(); ++i) {
      if (std::abs(out[i]) > 0.05f * vpc::SPEAKER_LEVEL) {
        if (first < 0) first = static_cast<int64_t>(i);
        last = static_cast<int64_t>(i);
      }
    }
    const int64_t ramp = static_cast<int64_t>(vpc::SPEAKER_RAMP_NS * RATE_HZ / 1e9);
    EXPECT_NEAR(static_cast<double>(first), 2000.0, 3.0);
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(length + ramp),
                static_cast<double>(ramp) / 2 + 3);
  }
}

}  // namespace
