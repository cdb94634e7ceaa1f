#include "frontends/headless/runner_options.h"

#include "frontends/headless/capture.h"
#include "frontends/key_script.h"

namespace vpc::headless {

namespace {

// The runner's options: the ones it shares with the program, then its own. Each row stores into
// options (or common, copied into options afterwards).
cli::Table runner_options(Options& options, cli::CommonSettings& common) {
  cli::Table table = cli::common_options(
      common, {cli::Common::help, cli::Common::version, cli::Common::adapter, cli::Common::speed});
  auto file = [](std::string& target) {
    return [&target](const std::string& value, std::string* valid) {
      if (value.empty()) {
        *valid = "give a file name";
        return false;
      }
      target = value;
      return true;
    };
  };
  table.push_back(
      {"keys", 0, "FILE", "key script, one event a line (below)", file(options.keys_path)});
  table.push_back({"screen", 0, "FILE",
                   "at the end, the screen as shown: PNG if FILE ends in .png, else binary PPM",
                   file(options.screen_path)});
  table.push_back({"text", 0, "FILE",
                   "at the end, in a text mode: the characters, a blank line, then the "
                   "foreground colour of each cell in hex",
                   file(options.text_path)});
  table.push_back({"events", 0, "FILE", "one line per event: mode changes and port accesses",
                   file(options.events_path)});
  table.push_back({"audio", 0, "FILE",
                   "the speaker's sound on the emulated clock, as WAV (48 kHz mono 16-bit)",
                   file(options.audio_path)});
  table.push_back({"video", 0, "FILE",
                   "the screen at 60 frames per emulated second with its sound, by ffmpeg: "
                   ".mp4 (H.264, AAC), .webm (VP9, Opus) or .gif (silent, 50 frames a second)",
                   file(options.video_path)});
  table.push_back({"video-scale", 0, "N",
                   "video frames of 640 x 480 times N (1 to " + std::to_string(MAX_CAPTURE_SCALE) +
                       ", default 1)",
                   [&options](const std::string& value, std::string* valid) {
                     if (value.size() != 1 || value[0] < '1' ||
                         value[0] > '0' + MAX_CAPTURE_SCALE) {
                       *valid = "a whole scale from 1 to " + std::to_string(MAX_CAPTURE_SCALE);
                       return false;
                     }
                     options.video_scale = value[0] - '0';
                     return true;
                   }});
  table.push_back({"quiet", 'q', "", "no progress line on standard error while capturing",
                   [&options](const std::string&, std::string*) {
                     options.quiet = true;
                     return true;
                   }});
  return table;
}

}  // namespace

std::string usage() {
  Options options;
  cli::CommonSettings common;
  return "usage: spheratron-headless [OPTION]...\n"
         "Runs the program on the virtual PC with no window and no pacing, on an emulated\n"
         "clock that the same script makes the same on any machine.\n"
         "\n" +
         cli::help_lines(runner_options(options, common)) +
         "\n"
         "Key script (--keys), one event a line, '#' starts a comment:\n" +
         key_script::script_help() +
         "\n"
         "Exit status: the program's; 3 when the script ran out; 2 for bad options or\n"
         "a bad or unreadable script; 1 when standard output cannot be written.\n";
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error) {
  Options options;
  cli::CommonSettings common;
  if (!cli::parse(runner_options(options, common), args, error)) {
    return std::nullopt;
  }
  options.adapter = common.adapter;
  options.help = common.help;
  options.version = common.version;
  options.speed_step = common.frontend_settings.speed_step;
  return options;
}

}  // namespace vpc::headless
