// PC keyboard BIOS codes (the enhanced keyboard's read, with the 0xE0 of the grey keys given as 0,
// as the plain read reported them), US layout.
#include "platform/keys.h"

#include <cctype>
#include <cstddef>

namespace vpc {

namespace {

// A code pair of the table below; `none` marks a combination the BIOS drops.
struct Code {
  bool present;
  uint8_t ascii;
  uint8_t scan;
};
constexpr Code none{false, 0, 0};
constexpr Code code(uint8_t ascii, uint8_t scan) {
  return Code{true, ascii, scan};
}

struct NamedKeyCodes {
  std::string_view name;
  NamedKey key;
  Code plain, shift, ctrl, alt;
};

// The cursor-block keys are the grey ones of the enhanced keyboard: Shift leaves them as they are
// (no digits, unlike the keypad with Num Lock reversed).
// name  key  plain  shift  ctrl  alt (each: character code, scan code)
constexpr NamedKeyCodes NAMED_KEYS[] = {
    {"Enter", NamedKey::enter, code(13, 0x1C), code(13, 0x1C), code(10, 0x1C), code(0, 0x1C)},
    {"Esc", NamedKey::esc, code(27, 0x01), code(27, 0x01), code(27, 0x01), code(0, 0x01)},
    {"Backspace", NamedKey::backspace, code(8, 0x0E), code(8, 0x0E), code(127, 0x0E),
     code(0, 0x0E)},
    {"Tab", NamedKey::tab, code(9, 0x0F), code(0, 0x0F), code(0, 0x94), code(0, 0xA5)},
    {"Space", NamedKey::space, code(32, 0x39), code(32, 0x39), code(32, 0x39), code(32, 0x39)},
    {"F1", NamedKey::f1, code(0, 0x3B), code(0, 0x54), code(0, 0x5E), code(0, 0x68)},
    {"F2", NamedKey::f2, code(0, 0x3C), code(0, 0x55), code(0, 0x5F), code(0, 0x69)},
    {"F3", NamedKey::f3, code(0, 0x3D), code(0, 0x56), code(0, 0x60), code(0, 0x6A)},
    {"F4", NamedKey::f4, code(0, 0x3E), code(0, 0x57), code(0, 0x61), code(0, 0x6B)},
    {"F5", NamedKey::f5, code(0, 0x3F), code(0, 0x58), code(0, 0x62), code(0, 0x6C)},
    {"F6", NamedKey::f6, code(0, 0x40), code(0, 0x59), code(0, 0x63), code(0, 0x6D)},
    {"F7", NamedKey::f7, code(0, 0x41), code(0, 0x5A), code(0, 0x64), code(0, 0x6E)},
    {"F8", NamedKey::f8, code(0, 0x42), code(0, 0x5B), code(0, 0x65), code(0, 0x6F)},
    {"F9", NamedKey::f9, code(0, 0x43), code(0, 0x5C), code(0, 0x66), code(0, 0x70)},
    {"F10", NamedKey::f10, code(0, 0x44), code(0, 0x5D), code(0, 0x67), code(0, 0x71)},
    {"F11", NamedKey::f11, code(0, 0x85), code(0, 0x87), code(0, 0x89), code(0, 0x8B)},
    {"F12", NamedKey::f12, code(0, 0x86), code(0, 0x88), code(0, 0x8A), code(0, 0x8C)},
    {"Up", NamedKey::up, code(0, 0x48), code(0, 0x48), code(0, 0x8D), code(0, 0x98)},
    {"Down", NamedKey::down, code(0, 0x50), code(0, 0x50), code(0, 0x91), code(0, 0xA0)},
    {"Left", NamedKey::left, code(0, 0x4B), code(0, 0x4B), code(0, 0x73), code(0, 0x9B)},
    {"Right", NamedKey::right, code(0, 0x4D), code(0, 0x4D), code(0, 0x74), code(0, 0x9D)},
    {"Home", NamedKey::home, code(0, 0x47), code(0, 0x47), code(0, 0x77), code(0, 0x97)},
    {"End", NamedKey::end, code(0, 0x4F), code(0, 0x4F), code(0, 0x75), code(0, 0x9F)},
    {"PgUp", NamedKey::pgup, code(0, 0x49), code(0, 0x49), code(0, 0x84), code(0, 0x99)},
    {"PgDn", NamedKey::pgdn, code(0, 0x51), code(0, 0x51), code(0, 0x76), code(0, 0xA1)},
    {"Ins", NamedKey::ins, code(0, 0x52), code(0, 0x52), code(0, 0x92), code(0, 0xA2)},
    {"Del", NamedKey::del, code(0, 0x53), code(0, 0x53), code(0, 0x93), code(0, 0xA3)},
};

// The character keys of the US layout. Ctrl gives the control code where the BIOS has one;
// Alt gives 0 and the alt scan code (the digit row and - = have their own, 0x78 to 0x83).
struct CharKey {
  uint8_t scan;
  char plain;
  char shifted;
  Code ctrl;
  uint8_t alt_scan;
};
// scan  plain  shifted  ctrl  alt scan
constexpr CharKey CHAR_KEYS[] = {
    {0x02, '1', '!', none, 0x78},
    {0x03, '2', '@', code(0, 0x03), 0x79},
    {0x04, '3', '#', none, 0x7A},
    {0x05, '4', '$', none, 0x7B},
    {0x06, '5', '%', none, 0x7C},
    {0x07, '6', '^', code(30, 0x07), 0x7D},
    {0x08, '7', '&', none, 0x7E},
    {0x09, '8', '*', none, 0x7F},
    {0x0A, '9', '(', none, 0x80},
    {0x0B, '0', ')', none, 0x81},
    {0x0C, '-', '_', code(31, 0x0C), 0x82},
    {0x0D, '=', '+', none, 0x83},
    {0x10, 'q', 'Q', code(17, 0x10), 0x10},
    {0x11, 'w', 'W', code(23, 0x11), 0x11},
    {0x12, 'e', 'E', code(5, 0x12), 0x12},
    {0x13, 'r', 'R', code(18, 0x13), 0x13},
    {0x14, 't', 'T', code(20, 0x14), 0x14},
    {0x15, 'y', 'Y', code(25, 0x15), 0x15},
    {0x16, 'u', 'U', code(21, 0x16), 0x16},
    {0x17, 'i', 'I', code(9, 0x17), 0x17},
    {0x18, 'o', 'O', code(15, 0x18), 0x18},
    {0x19, 'p', 'P', code(16, 0x19), 0x19},
    {0x1A, '[', '{', code(27, 0x1A), 0x1A},
    {0x1B, ']', '}', code(29, 0x1B), 0x1B},
    {0x1E, 'a', 'A', code(1, 0x1E), 0x1E},
    {0x1F, 's', 'S', code(19, 0x1F), 0x1F},
    {0x20, 'd', 'D', code(4, 0x20), 0x20},
    {0x21, 'f', 'F', code(6, 0x21), 0x21},
    {0x22, 'g', 'G', code(7, 0x22), 0x22},
    {0x23, 'h', 'H', code(8, 0x23), 0x23},
    {0x24, 'j', 'J', code(10, 0x24), 0x24},
    {0x25, 'k', 'K', code(11, 0x25), 0x25},
    {0x26, 'l', 'L', code(12, 0x26), 0x26},
    {0x27, ';', ':', none, 0x27},
    {0x28, '\'', '"', none, 0x28},
    {0x29, '`', '~', none, 0x29},
    {0x2B, '\\', '|', code(28, 0x2B), 0x2B},
    {0x2C, 'z', 'Z', code(26, 0x2C), 0x2C},
    {0x2D, 'x', 'X', code(24, 0x2D), 0x2D},
    {0x2E, 'c', 'C', code(3, 0x2E), 0x2E},
    {0x2F, 'v', 'V', code(22, 0x2F), 0x2F},
    {0x30, 'b', 'B', code(2, 0x30), 0x30},
    {0x31, 'n', 'N', code(14, 0x31), 0x31},
    {0x32, 'm', 'M', code(13, 0x32), 0x32},
    {0x33, ',', '<', none, 0x33},
    {0x34, '.', '>', none, 0x34},
    {0x35, '/', '?', none, 0x35},
    {0x39, ' ', ' ', code(32, 0x39), 0x39},
};

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<KeyPress> to_key(Code c) {
  if (!c.present) {
    return std::nullopt;
  }
  return KeyPress{c.ascii, c.scan};
}

}  // namespace

std::optional<NamedKey> named_key_from_name(std::string_view name) {
  for (const NamedKeyCodes& entry : NAMED_KEYS) {
    if (same_name(entry.name, name)) {
      return entry.key;
    }
  }
  return std::nullopt;
}

// The BIOS looks at Alt first, then Ctrl, then Shift, so a combination of modifiers gives the
// codes of the first of these that is held.
std::optional<KeyPress> key_for_named(NamedKey key, Modifiers mods) {
  for (const NamedKeyCodes& entry : NAMED_KEYS) {
    if (entry.key == key) {
      if (mods.alt) {
        return to_key(entry.alt);
      }
      if (mods.ctrl) {
        return to_key(entry.ctrl);
      }
      if (mods.shift) {
        return to_key(entry.shift);
      }
      return to_key(entry.plain);
    }
  }
  return std::nullopt;
}

std::optional<KeyPress> key_for_char(uint8_t ch, Modifiers mods) {
  if (ch >= 128) {
    // Codes of the PC character set beyond ASCII come from Alt and the keypad digits, which the
    // BIOS reports with scan code 0.
    if (mods.alt || mods.ctrl) {
      return std::nullopt;
    }
    return KeyPress{ch, 0};
  }
  for (const CharKey& entry : CHAR_KEYS) {
    const bool is_plain = static_cast<uint8_t>(entry.plain) == ch;
    const bool is_shifted = static_cast<uint8_t>(entry.shifted) == ch;
    if (!is_plain && !is_shifted) {
      continue;
    }
    if (mods.alt) {
      if (ch == ' ') {
        return KeyPress{32, 0x39};
      }
      return KeyPress{0, entry.alt_scan};
    }
    if (mods.ctrl) {
      return to_key(entry.ctrl);
    }
    return KeyPress{ch, entry.scan};
  }
  return std::nullopt;
}

std::optional<uint8_t> shifted_char(uint8_t ch) {
  for (const CharKey& entry : CHAR_KEYS) {
    if (static_cast<uint8_t>(entry.plain) == ch || static_cast<uint8_t>(entry.shifted) == ch) {
      return static_cast<uint8_t>(entry.shifted);
    }
  }
  return std::nullopt;
}

}  // namespace vpc
