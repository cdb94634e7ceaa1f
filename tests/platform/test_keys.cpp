// The PC BIOS codes of the key tables that every front-end and the key scripts use.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/keys.h"
#include "support/cases.h"
#include "support/fixture.h"

namespace {

using vpc::KeyPress;
using vpc::Modifiers;
using vpc::NamedKey;

constexpr Modifiers PLAIN{};
constexpr Modifiers SHIFT{true, false, false};
constexpr Modifiers CTRL{false, true, false};
constexpr Modifiers ALT{false, false, true};

class KeyTable : public testing_support::MachineTest {};

struct NamedCase {
  const char* name;
  Modifiers mods;
  uint8_t ascii;
  uint8_t scan;
};

std::ostream& operator<<(std::ostream& os, const Modifiers& mods) {
  return os << (mods.shift ? "+shift" : "") << (mods.ctrl ? "+ctrl" : "")
            << (mods.alt ? "+alt" : "");
}

std::ostream& operator<<(std::ostream& os, const NamedCase& c) {
  return os << c.name << c.mods << " gives " << int{c.ascii} << ", scan 0x" << std::hex
            << int{c.scan} << std::dec;
}

class NamedKeyCodes : public testing_support::MachineTest,
                      public ::testing::WithParamInterface<NamedCase> {};

TEST_P(NamedKeyCodes, GivesTheBiosCodes) {
  const NamedCase& c = GetParam();
  const std::optional<NamedKey> key = vpc::named_key_from_name(c.name);
  ASSERT_TRUE(key.has_value()) << c.name;
  const std::optional<KeyPress> press = vpc::key_for_named(*key, c.mods);
  ASSERT_TRUE(press.has_value()) << c.name;
  EXPECT_EQ(press->ascii, c.ascii) << c.name;
  EXPECT_EQ(press->scan, c.scan) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, NamedKeyCodes,
                         ::testing::Values(
                             // name        modifiers ascii scan
                             NamedCase{"Enter", PLAIN, 13, 0x1C}, NamedCase{"Esc", PLAIN, 27, 0x01},
                             NamedCase{"Backspace", PLAIN, 8, 0x0E},
                             NamedCase{"Tab", PLAIN, 9, 0x0F}, NamedCase{"Space", PLAIN, 32, 0x39},
                             NamedCase{"Tab", SHIFT, 0, 0x0F}, NamedCase{"F1", PLAIN, 0, 0x3B},
                             NamedCase{"F10", PLAIN, 0, 0x44}, NamedCase{"F11", PLAIN, 0, 0x85},
                             NamedCase{"F12", PLAIN, 0, 0x86}, NamedCase{"F1", SHIFT, 0, 0x54},
                             NamedCase{"F10", SHIFT, 0, 0x5D}, NamedCase{"F11", SHIFT, 0, 0x87},
                             NamedCase{"F12", SHIFT, 0, 0x88}, NamedCase{"F1", CTRL, 0, 0x5E},
                             NamedCase{"F10", CTRL, 0, 0x67}, NamedCase{"F11", CTRL, 0, 0x89},
                             NamedCase{"F12", CTRL, 0, 0x8A}, NamedCase{"F1", ALT, 0, 0x68},
                             NamedCase{"F10", ALT, 0, 0x71}, NamedCase{"F11", ALT, 0, 0x8B},
                             NamedCase{"F12", ALT, 0, 0x8C}, NamedCase{"Up", PLAIN, 0, 0x48},
                             NamedCase{"Down", PLAIN, 0, 0x50}, NamedCase{"Left", PLAIN, 0, 0x4B},
                             NamedCase{"Right", PLAIN, 0, 0x4D}, NamedCase{"Home", PLAIN, 0, 0x47},
                             NamedCase{"End", PLAIN, 0, 0x4F}, NamedCase{"PgUp", PLAIN, 0, 0x49},
                             NamedCase{"PgDn", PLAIN, 0, 0x51}, NamedCase{"Ins", PLAIN, 0, 0x52},
                             NamedCase{"Del", PLAIN, 0, 0x53}, NamedCase{"Left", CTRL, 0, 0x73},
                             NamedCase{"Up", SHIFT, 0, 0x48},
                             // Alt wins over Ctrl and Shift, as the BIOS looks at it first.
                             NamedCase{"F1", Modifiers{true, true, true}, 0, 0x68}),
                         [](const ::testing::TestParamInfo<NamedCase>& param_info) {
                           std::string label = param_info.param.name;
                           label += param_info.param.mods.alt    ? "_alt"
                                    : param_info.param.mods.ctrl ? "_ctrl"
                                                                 : "";
                           label += param_info.param.mods.shift ? "_shift" : "";
                           return label;
                         });

struct CharCase {
  const char* name;
  char ch;
  Modifiers mods;
  uint8_t ascii;
  uint8_t scan;
};

std::ostream& operator<<(std::ostream& os, const CharCase& c) {
  return os << c.name << ": '" << c.ch << "'" << c.mods << " gives " << int{c.ascii} << ", scan 0x"
            << std::hex << int{c.scan} << std::dec;
}

class CharKeyCodes : public testing_support::MachineTest,
                     public ::testing::WithParamInterface<CharCase> {};

TEST_P(CharKeyCodes, GivesTheBiosCodes) {
  const CharCase& c = GetParam();
  const std::optional<KeyPress> press = vpc::key_for_char(static_cast<uint8_t>(c.ch), c.mods);
  ASSERT_TRUE(press.has_value()) << c.ch;
  EXPECT_EQ(press->ascii, c.ascii) << c.ch;
  EXPECT_EQ(press->scan, c.scan) << c.ch;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharKeyCodes,
    ::testing::Values(
        // name, char, modifiers, ascii, scan
        CharCase{"a", 'a', PLAIN, 'a', 0x1E}, CharCase{"upper_A", 'A', PLAIN, 'A', 0x1E},
        CharCase{"z", 'z', PLAIN, 'z', 0x2C}, CharCase{"digit_1", '1', PLAIN, '1', 0x02},
        CharCase{"digit_0", '0', PLAIN, '0', 0x0B}, CharCase{"bang", '!', PLAIN, '!', 0x02},
        CharCase{"at", '@', PLAIN, '@', 0x03}, CharCase{"close_paren", ')', PLAIN, ')', 0x0B},
        CharCase{"tilde", '~', PLAIN, '~', 0x29}, CharCase{"question_mark", '?', PLAIN, '?', 0x35},
        CharCase{"quote", '"', PLAIN, '"', 0x28}, CharCase{"bar", '|', PLAIN, '|', 0x2B},
        CharCase{"space", ' ', PLAIN, ' ', 0x39}, CharCase{"plus", '+', PLAIN, '+', 0x0D},
        CharCase{"ctrl_a", 'a', CTRL, 1, 0x1E}, CharCase{"ctrl_upper_Z", 'Z', CTRL, 26, 0x2C},
        CharCase{"ctrl_m", 'm', CTRL, 13, 0x32}, CharCase{"ctrl_bracket", '[', CTRL, 27, 0x1A},
        CharCase{"alt_q", 'q', ALT, 0, 0x10}, CharCase{"alt_m", 'm', ALT, 0, 0x32},
        CharCase{"alt_n", 'n', ALT, 0, 0x31}, CharCase{"alt_upper_N", 'N', ALT, 0, 0x31},
        CharCase{"alt_1", '1', ALT, 0, 0x78}, CharCase{"alt_4", '4', ALT, 0, 0x7B},
        CharCase{"alt_9", '9', ALT, 0, 0x80}, CharCase{"alt_0", '0', ALT, 0, 0x81}),
    testing_support::CaseName());

TEST_F(KeyTable, EveryLetterHasItsScanCodeAndCtrlCode) {
  // scan codes of a to z on the US layout
  const uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    const auto lower = static_cast<uint8_t>('a' + i);
    const auto upper = static_cast<uint8_t>('A' + i);
    EXPECT_EQ(vpc::key_for_char(lower, PLAIN)->scan, scans[i]) << lower;
    EXPECT_EQ(vpc::key_for_char(upper, PLAIN)->scan, scans[i]) << upper;
    EXPECT_EQ(vpc::key_for_char(lower, CTRL)->ascii, i + 1) << lower;
    EXPECT_EQ(vpc::key_for_char(upper, ALT)->scan, scans[i]) << upper;
    EXPECT_EQ(vpc::key_for_char(upper, ALT)->ascii, 0) << upper;
  }
}

TEST_F(KeyTable, EveryPrintableCharacterHasAKey) {
  for (int ch = 32; ch <= 126; ++ch) {
    const std::optional<KeyPress> press = vpc::key_for_char(static_cast<uint8_t>(ch), PLAIN);
    ASSERT_TRUE(press.has_value()) << ch;
    EXPECT_EQ(press->ascii, ch);
    EXPECT_NE(press->scan, 0) << ch;
  }
}

TEST_F(KeyTable, KeysTheBiosDropsGiveNothing) {
  EXPECT_FALSE(vpc::key_for_char('1', CTRL).has_value());
  EXPECT_FALSE(vpc::key_for_char(';', CTRL).has_value());
  EXPECT_FALSE(vpc::key_for_char(9, PLAIN).has_value());  // control codes come from named keys
  EXPECT_FALSE(vpc::named_key_from_name("F13").has_value());
  EXPECT_FALSE(vpc::named_key_from_name("").has_value());
}

TEST_F(KeyTable, PcCharacterSetCodesComeWithoutScanCode) {
  const std::optional<KeyPress> press = vpc::key_for_char(0xE1, PLAIN);
  ASSERT_TRUE(press.has_value());
  EXPECT_EQ(press->ascii, 0xE1);
  EXPECT_EQ(press->scan, 0);
}

}  // namespace
