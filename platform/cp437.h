// The PC character set (code page 437) and Unicode, both ways: the characters the adapter draws
// for the codes 0 to 255, and the code of a Unicode character typed or read from a font table.
#pragma once

#include <cstdint>
#include <optional>

namespace vpc {

// The Unicode character that a code of the PC character set shows (0 for code 0).
char32_t cp437_to_unicode(uint8_t code);

// The code of the PC character set that shows this character, nothing when it has none.
// Code 0 is no character, so U+0000 has none either.
std::optional<uint8_t> unicode_to_cp437(char32_t code_point);

}  // namespace vpc
