// Byte-wide I/O port access of the virtual PC, and the ports the program drives.
//
// Port  Dir  What
// 0x42  out  timer channel 2 counter: reload value, low byte then high byte (after command 0xB6)
// 0x43  out  timer command register: bits 7-6 channel, 5-4 access (3 = low then high),
//            3-1 mode (3 = square wave), 0 BCD (0 = binary)
// 0x61  in/out system control port B:
//            bit 0  gate of timer channel 2 (1 = counting)
//            bit 1  speaker data enable (1 = channel 2 output reaches the speaker)
//            other bits read back as last written
#pragma once

#include <cstdint>

constexpr uint32_t PIT_CLOCK_HZ = 1193180;  // input clock of the interval timer
constexpr uint16_t PIT_CHANNEL2_PORT = 0x42;
constexpr uint16_t PIT_COMMAND_PORT = 0x43;
constexpr uint16_t SYSTEM_CONTROL_PORT = 0x61;
constexpr uint8_t SYSTEM_CONTROL_TIMER2_GATE = 0x01;
constexpr uint8_t SYSTEM_CONTROL_SPEAKER_ON = 0x02;
// Timer command: channel 2, low byte then high byte, mode 3 (square wave), binary counting.
constexpr uint8_t PIT_CHANNEL2_SQUARE_WAVE_COMMAND = 0xB6;

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
