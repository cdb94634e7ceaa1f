// Key scripts: text that says which keys a run gets and when, one command a line. The headless
// runner plays them; the web page replays a shared link with the same reader. Only text in and
// keys out: no files, no pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace vpc::key_script {

// A key of a script that waits for more than one keyboard test, or for emulated time.
struct ScriptDelay {
  size_t key;           // index of the key in Script::keys
  uint64_t polls;       // the key arrives at this call of key_waiting (1: at the first)
  int64_t wait_ns = 0;  // and no earlier than this long after the key before it
};

struct Script {
  // The keys in order. A script is mostly typed text, so a key is held as nothing but its codes
  // and the few delays apart: a long script costs a small multiple of its size.
  std::vector<KeyPress> keys;
  // The keys that wait, in the order of the keys.
  std::vector<ScriptDelay> delays;
  // After the last key: the run stops at this call of key_waiting (0: at the first keyboard
  // read or test).
  uint64_t trailing_polls = 0;
  // And no earlier than this long after the last key (the machine idles if it waits for a key).
  int64_t trailing_wait_ns = 0;

  // The call of key_waiting at which key k arrives, counted from the key before it.
  uint64_t polls_for(size_t k) const;
  // How long the run lasts in emulated time when the script ends with a wait: its waits added
  // up (the keys between may take longer). 0 when the script does not tell.
  int64_t expected_end_ns() const;
};

// The keys that the window and the terminal keep for themselves, as a key script gives them:
// none of them reaches the program. Ctrl+F11 and Ctrl+F12 (Shift or not) step the emulated
// machine's speed, Ctrl+F5 saves the screen, Alt+Enter is full screen.
enum class OwnKey { none, slower, faster, screenshot, full_screen };
OwnKey own_key(const KeyPress& key);

// Parses a key script. On error: nothing, and error names the line ("line 3: ..."); what it
// quotes of the script is shown as printable() shows it.
std::optional<Script> parse_script(std::string_view text, std::string* error);

// The commands for --help: one entry a command, its argument and what it does, wrapped.
std::string script_help();

}  // namespace vpc::key_script
