// The scripted headless runner: runs the program on the virtual PC with no window and no pacing,
// fed from a key script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/headless/offline_clock.h"
#include "frontends/options.h"
#include "platform/machine.h"
#include "platform/pace.h"

namespace vpc::headless {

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
};

// The front-end of a headless run: keys from the script, one at a time when the program reads or
// tests an empty keyboard, on the offline emulated clock (no pacing). A key that waits for time
// arrives at the first keyboard test after it, or at once when the program waits for a key (the
// machine idles until then). When the script has nothing more to give, the process ends with
// status 3 (at the trailing polls' last keyboard test, if the script ends with polls or a wait).
class ScriptFrontend : public Frontend {
 public:
  // speed_step: the emulated machine's speed, an index into SPEED_STEPS.
  explicit ScriptFrontend(const Script& script, int speed_step = DEFAULT_SPEED_STEP)
      : script_(script), clock_(speed_step) {}
  void wait_for_key() override;
  void poll_keys() override;
  void on_operation(Op op, uint32_t units) override { clock_.on_operation(op, units); }
  void on_busy_loop(int16_t passes) override { clock_.on_busy_loop(passes); }
  OfflineClock& clock() { return clock_; }

 private:
  void deliver();
  // What the next key (or, after the last key, the end of the run) waits for.
  ScriptDelay next_delay() const;

  const Script& script_;
  size_t next_ = 0;          // the script's next key
  size_t next_delay_ = 0;    // the first delay not yet used up
  uint64_t polls_seen_ = 0;  // keyboard tests since the last key was delivered
  int64_t delivered_at_ns_ = 0;
  OfflineClock clock_;
};

// Parses a key script. On error: nothing, and error names the line ("line 3: ..."); what it
// quotes of the script is shown as printable() shows it.
std::optional<Script> parse_script(std::string_view text, std::string* error);

struct Options {
  AdapterKind adapter = AdapterKind::vga;
  std::string keys_path;
  std::string screen_path;
  std::string text_path;
  std::string events_path;
  std::string audio_path;
  std::string video_path;
  int video_scale = 1;
  bool quiet = false;
  bool help = false;
  bool version = false;
  int speed_step = DEFAULT_SPEED_STEP;  // the emulated machine's speed (index into SPEED_STEPS)
};

// Text for a message: bytes outside printable ASCII as \xHH, so that a terminal showing it acts
// on none of them.
using cli::printable;

// Reads a whole file. On error: false, and reason says why (the system's words).
bool read_file(const std::string& path, std::string& text, std::string& reason);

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
