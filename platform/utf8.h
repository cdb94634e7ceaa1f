// UTF-8, as terminals send and show characters and as font files name their glyphs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vpc::utf8 {

// What the bytes at the start of a text hold.
enum class Status : unsigned char {
  character,   // a whole character: code_point, of length bytes
  incomplete,  // the start of a character whose remaining bytes have not come yet
  invalid,     // no character starts here (a stray or malformed byte, an overlong form)
};

struct Decoded {
  Status status;
  char32_t code_point;  // when status is character
  size_t length;        // bytes of the character, when status is character
};

// The character at the start of bytes (which must not be empty). Lead bytes 0xC2 to 0xF4 start
// sequences of two to four bytes; overlong three- and four-byte forms are invalid.
Decoded decode(std::string_view bytes);

// Appends the UTF-8 bytes of a code point.
void append(char32_t code_point, std::string& out);

}  // namespace vpc::utf8
