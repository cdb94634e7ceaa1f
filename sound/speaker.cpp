#include "sound/speaker.h"

#include "platform/cpu.h"
#include "platform/ports.h"

namespace {

constexpr uint8_t SPEAKER_BITS = SYSTEM_CONTROL_TIMER2_GATE | SYSTEM_CONTROL_SPEAKER_ON;

}  // namespace

void play_tone(int16_t duration, uint16_t frequency) {
  if (frequency == 0) {
    return;
  }
  port_out(PIT_COMMAND_PORT, PIT_CHANNEL2_SQUARE_WAVE_COMMAND);
  // Quirk kept: the clock is taken as 1193180 Hz, and only the low 16 bits of the quotient
  // reach the timer (below 19 Hz the pitch is not the one asked for).
  const auto divisor = static_cast<uint16_t>(PIT_CLOCK_HZ / frequency);
  port_out(PIT_CHANNEL2_PORT, static_cast<uint8_t>(divisor & 0xFF));
  port_out(PIT_CHANNEL2_PORT, static_cast<uint8_t>(divisor >> 8));
  const uint8_t saved = port_in(SYSTEM_CONTROL_PORT);
  port_out(SYSTEM_CONTROL_PORT, static_cast<uint8_t>(saved | SPEAKER_BITS));
  // Quirk kept: the tone lasts a number of empty loop passes, not a time, so its length follows
  // the processor's speed. The loop really runs: its counter lives in memory.
  vpc::count_down_passes(duration);
  port_out(SYSTEM_CONTROL_PORT, saved);
}
