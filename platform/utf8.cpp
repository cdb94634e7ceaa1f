#include "platform/utf8.h"

#include <cstdint>

namespace vpc::utf8 {

namespace {

constexpr uint8_t CONTINUATION_MASK = 0xC0;
constexpr uint8_t CONTINUATION_MARK = 0x80;
constexpr uint8_t PAYLOAD_BITS_PER_BYTE = 6;
constexpr char32_t CONTINUATION_PAYLOAD = 0x3F;

// Lead bytes: which ones start a sequence of a length, and the payload bits they carry.
struct Lead {
  uint8_t first, last;
  size_t length;
  uint8_t payload_mask;
  char32_t smallest;  // code points below this are overlong in this length
};
constexpr Lead LEADS[] = {
    // first, last, length, payload mask, smallest code point
    {0xC2, 0xDF, 2, 0x1F, 0x80},
    {0xE0, 0xEF, 3, 0x0F, 0x800},
    {0xF0, 0xF4, 4, 0x07, 0x10000},
};

// Largest code point of each encoded length, one to three bytes (four bytes hold the rest).
constexpr char32_t ONE_BYTE_MAX = 0x7F;
constexpr char32_t TWO_BYTES_MAX = 0x7FF;
constexpr char32_t THREE_BYTES_MAX = 0xFFFF;

char continuation(char32_t code_point, int shift) {
  return static_cast<char>(CONTINUATION_MARK | ((code_point >> shift) & CONTINUATION_PAYLOAD));
}

}  // namespace

Decoded decode(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead <= ONE_BYTE_MAX) {
    return {Status::character, lead, 1};
  }
  const Lead* kind = nullptr;
  for (const Lead& entry : LEADS) {
    if (lead >= entry.first && lead <= entry.last) {
      kind = &entry;
    }
  }
  if (kind == nullptr) {
    return {Status::invalid, 0, 0};
  }
  char32_t code_point = lead & kind->payload_mask;
  for (size_t i = 1; i < kind->length; ++i) {
    if (i >= bytes.size()) {
      return {Status::incomplete, 0, 0};
    }
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if ((byte & CONTINUATION_MASK) != CONTINUATION_MARK) {
      return {Status::invalid, 0, 0};
    }
    code_point = (code_point << PAYLOAD_BITS_PER_BYTE) | (byte & CONTINUATION_PAYLOAD);
  }
  if (code_point < kind->smallest) {
    return {Status::invalid, 0, 0};
  }
  return {Status::character, code_point, kind->length};
}

void append(char32_t code_point, std::string& out) {
  if (code_point <= ONE_BYTE_MAX) {
    out += static_cast<char>(code_point);
  } else if (code_point <= TWO_BYTES_MAX) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += continuation(code_point, 0);
  } else if (code_point <= THREE_BYTES_MAX) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += continuation(code_point, 6);
    out += continuation(code_point, 0);
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += continuation(code_point, 12);
    out += continuation(code_point, 6);
    out += continuation(code_point, 0);
  }
}

}  // namespace vpc::utf8
