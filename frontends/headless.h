// The scripted headless runner: runs the program on the virtual PC with no window and no pacing,
// fed from a key script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace vpc::headless {

// One key of a script and how many keyboard tests it waits for.
struct ScriptKey {
  KeyPress key;
  uint64_t polls;  // the key arrives at this call of key_waiting (1: at the first)
};

struct Script {
  std::vector<ScriptKey> keys;
  // After the last key: the run stops at this call of key_waiting (0: at the first keyboard
  // read or test).
  uint64_t trailing_polls = 0;
};

// The front-end of a headless run: keys from the script, one at a time when the program reads or
// tests an empty keyboard, no pacing. When the script has nothing more to give, the process ends
// with status 3 (at the trailing polls' last keyboard test, if the script ends with polls).
class ScriptFrontend : public Frontend {
 public:
  explicit ScriptFrontend(const Script& script) : script_(script) {}
  void wait_for_key() override;
  void poll_keys() override;

 private:
  void deliver();

  const Script& script_;
  size_t next_ = 0;          // the script's next key
  uint64_t polls_seen_ = 0;  // keyboard tests since the last key was delivered
};

// Parses a key script. On error: nothing, and error names the line ("line 3: ...").
std::optional<Script> parse_script(std::string_view text, std::string* error);

struct Options {
  AdapterKind adapter = AdapterKind::vga;
  std::string keys_path;
  std::string screen_path;
  std::string text_path;
  std::string events_path;
  bool help = false;
};

// Parses the command line (without the program name). On error: nothing, and error says why.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error);

// The text of --help.
std::string usage();

// The program's entry point, handed in by the runner's main so that the front-end does not
// depend on the program.
using ProgramEntry = void (*)();

// The whole runner: options, script, the program's run, the dumps. Returns the exit status.
int run(const std::vector<std::string>& args, ProgramEntry program);

}  // namespace vpc::headless
