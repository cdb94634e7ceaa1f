// UTF-8: what the decoder finds at the start of some bytes, and that the encoder's bytes decode
// to the same code point at every length boundary.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/utf8.h"
#include "support/cases.h"

namespace {

using vpc::utf8::Status;

struct DecodeCase {
  const char* name;
  std::string bytes;
  Status status;
  char32_t code_point;  // when a character
  size_t length;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
  return os << c.name << ": " << testing_support::quoted(c.bytes);
}

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, FindsWhatStartsTheBytes) {
  const DecodeCase& c = GetParam();
  const vpc::utf8::Decoded decoded = vpc::utf8::decode(c.bytes);
  EXPECT_EQ(decoded.status, c.status);
  if (c.status == Status::character) {
    EXPECT_EQ(static_cast<uint32_t>(decoded.code_point), static_cast<uint32_t>(c.code_point));
    EXPECT_EQ(decoded.length, c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    ::testing::Values(
        // name, bytes, status, code point, length
        DecodeCase{"ascii", "A rest", Status::character, U'A', 1},
        DecodeCase{"two_bytes", "\xC3\xA9x", Status::character, 0xE9, 2},
        DecodeCase{"three_bytes", "\xE2\x94\x80", Status::character, 0x2500, 3},
        DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", Status::character, 0x1F600, 4},
        DecodeCase{"cut_after_lead", "\xE2", Status::incomplete, 0, 0},
        DecodeCase{"cut_inside", "\xF0\x9F\x98", Status::incomplete, 0, 0},
        DecodeCase{"stray_continuation", "\x80", Status::invalid, 0, 0},
        DecodeCase{"overlong_lead_c0", "\xC0\x80", Status::invalid, 0, 0},
        DecodeCase{"overlong_three", "\xE0\x80\x80", Status::invalid, 0, 0},
        DecodeCase{"overlong_four", "\xF0\x80\x80\x80", Status::invalid, 0, 0},
        DecodeCase{"lead_beyond_f4", "\xF5\x80\x80\x80", Status::invalid, 0, 0},
        DecodeCase{"broken_by_ascii", "\xE2\x94x", Status::invalid, 0, 0},
        // A bad byte before the end decides, even when the sequence is also cut short.
        DecodeCase{"broken_and_cut", "\xF0x", Status::invalid, 0, 0}),
    testing_support::CaseName());

TEST(Utf8, EncodedCodePointsDecodeAgain) {
  for (const char32_t code_point :
       {U'\0', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF},
        char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string bytes;
    vpc::utf8::append(code_point, bytes);
    const vpc::utf8::Decoded decoded = vpc::utf8::decode(bytes);
    EXPECT_EQ(decoded.status, Status::character) << static_cast<uint32_t>(code_point);
    EXPECT_EQ(static_cast<uint32_t>(decoded.code_point), static_cast<uint32_t>(code_point));
    EXPECT_EQ(decoded.length, bytes.size());
  }
}

}  // namespace
