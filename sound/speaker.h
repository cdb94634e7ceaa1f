// Tones on the PC speaker through timer channel 2.
#pragma once

#include <cstdint>

// duration: passes of an empty busy loop; frequency: Hz, 0 = no tone and no pause.
void play_tone(int16_t duration, uint16_t frequency);
