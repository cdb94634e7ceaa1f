// PC keyboard codes, shared by every front-end and the key scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/machine.h"

namespace vpc {

enum class NamedKey {
  enter,
  esc,
  backspace,
  tab,
  space,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  up,
  down,
  left,
  right,
  home,
  end,
  pgup,
  pgdn,
  ins,
  del,
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// "Enter", "F11", "PgUp", ... as the key scripts spell them.
std::optional<NamedKey> named_key_from_name(std::string_view name);

// The codes a PC BIOS gives for a named key with modifiers (for example Shift+F1 is 0, 0x54);
// nothing for combinations the BIOS drops.
std::optional<KeyPress> key_for_named(NamedKey key, Modifiers mods);

// The codes for a character key: ch is the character as typed (already shifted, 32 to 126, or
// a code from 128 to 255 for the PC character set). Ctrl+letter gives 1 to 26; Alt+letter or
// digit gives 0 and the key's scan code.
std::optional<KeyPress> key_for_char(uint8_t ch, Modifiers mods);

// The character that Shift with the key of ch gives on the US layout ('!' for '1', 'A' for 'a';
// a character that is already the shifted one stays); nothing for a character without a key.
std::optional<uint8_t> shifted_char(uint8_t ch);

}  // namespace vpc
