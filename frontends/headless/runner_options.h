// The runner's command line: its options and its --help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontends/options.h"
#include "platform/machine.h"
#include "platform/pace.h"

namespace vpc::headless {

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

// Parses the command line (without the program name). On error: nothing, and error says why.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error);

// The text of --help.
std::string usage();

}  // namespace vpc::headless
