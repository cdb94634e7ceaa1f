// A character cell of the text modes as the adapter keeps it: the character code in the low
// byte, the attribute in the high byte (foreground colour in its low four bits, background
// colour in bits 4 to 6).
#pragma once

#include <cstdint>

namespace vpc {

struct TextCell {
  uint8_t character;   // code of the PC character set
  uint8_t foreground;  // attribute colour 0 to 15
  uint8_t background;  // attribute colour 0 to 7
};

constexpr int CELL_ATTRIBUTE_SHIFT = 8;
constexpr int ATTRIBUTE_BACKGROUND_SHIFT = 4;
constexpr uint8_t CELL_CHARACTER_MASK = 0xFF;
constexpr uint8_t ATTRIBUTE_FOREGROUND_MASK = 0x0F;
constexpr uint8_t ATTRIBUTE_BACKGROUND_MASK = 0x07;

constexpr uint16_t pack_cell(TextCell cell) {
  const auto attribute = static_cast<uint16_t>(
      ((cell.background & ATTRIBUTE_BACKGROUND_MASK) << ATTRIBUTE_BACKGROUND_SHIFT) |
      (cell.foreground & ATTRIBUTE_FOREGROUND_MASK));
  return static_cast<uint16_t>((attribute << CELL_ATTRIBUTE_SHIFT) | cell.character);
}

constexpr TextCell unpack_cell(uint16_t cell) {
  const auto attribute = static_cast<uint8_t>(cell >> CELL_ATTRIBUTE_SHIFT);
  return TextCell{
      static_cast<uint8_t>(cell & CELL_CHARACTER_MASK),
      static_cast<uint8_t>(attribute & ATTRIBUTE_FOREGROUND_MASK),
      static_cast<uint8_t>((attribute >> ATTRIBUTE_BACKGROUND_SHIFT) & ATTRIBUTE_BACKGROUND_MASK)};
}

}  // namespace vpc
