// The PC character set both ways: every code that shows a character is found again from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>

#include "platform/cp437.h"

namespace {

TEST(Cp437, EveryCodeIsFoundAgainFromItsCharacter) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t character = vpc::cp437_to_unicode(static_cast<uint8_t>(code));
    EXPECT_TRUE(seen.insert(character).second)
        << "two codes show U+" << std::hex << static_cast<uint32_t>(character);
    EXPECT_EQ(vpc::unicode_to_cp437(character), std::optional<uint8_t>(code)) << code;
  }
}

TEST(Cp437, CharactersOutsideTheSetHaveNoCode) {
  EXPECT_EQ(vpc::unicode_to_cp437(U'\0'), std::nullopt);      // code 0 is no character
  EXPECT_EQ(vpc::unicode_to_cp437(U'\u20AC'), std::nullopt);  // euro sign
  EXPECT_EQ(vpc::unicode_to_cp437(U'\U0001F600'), std::nullopt);
  EXPECT_EQ(vpc::unicode_to_cp437(U'\u00E9'), 0x82);
  EXPECT_EQ(vpc::unicode_to_cp437(U'\u2550'), 0xCD);  // double horizontal box line
}

}  // namespace
