// Command-line options of the program and the headless runner. Each program has one table of
// rows (name, value, help text, what to do with the value); the table both drives getopt_long
// and prints --help, so the two never disagree. The options the two programs share are made by
// common_options; a program adds rows of its own after them.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/shared/frontend_settings.h"
#include "platform/machine.h"

namespace vpc::cli {

// Status of a run given a bad option or value: nothing was started.
constexpr int STATUS_USAGE = 2;

struct Option {
  std::string name;        // long name, without the dashes
  char short_name = 0;     // one-letter form, 0 for none
  std::string value_name;  // how the help shows the value ("WxH"); empty: the option takes none
  std::string help;        // one line
  // Takes the option's value (empty for an option without one). A value it cannot use: false,
  // with *valid set to the valid forms ("vga, ega, cga, mda, hercules or none").
  std::function<bool(const std::string& value, std::string* valid)> apply;
};
using Table = std::vector<Option>;

// Parses args (without the program name) with getopt_long, in the GNU forms "--name value",
// "--name=value" and unambiguous abbreviations, applying each option as it comes. Arguments that
// are not options are refused. On error: false, and *error is one line naming the option or
// value and the valid forms.
bool parse(const Table& table, const std::vector<std::string>& args, std::string* error);

// One line per option: its forms, padded, then its help text.
std::string help_lines(const Table& table);

// "spheratron 1.0.0": the program and the version of this build.
std::string version_line(std::string_view program);

// The options the program and the headless runner share, and what they set.
struct CommonSettings {
  bool help = false;
  bool version = false;
  AdapterKind adapter = AdapterKind::vga;
  FrontendSettings frontend_settings;
  std::string frontend;        // the front-end asked for by name; empty: the best that can start
  bool monitor_named = false;  // --monitor was given (it wins over SPHERATRON_MONITOR)
};
enum class Common { help, version, adapter, frontend, fullscreen, window, monitor, mute, speed };
// The rows for the options named, in the order named, storing into settings (which must outlive
// the table). frontend_names lists the names --frontend accepts.
Table common_options(CommonSettings& settings, std::initializer_list<Common> which,
                     const std::vector<std::string>& frontend_names = {});

// The program's table: every common option, --frontend taking frontend_names.
Table program_options(CommonSettings& settings, const std::vector<std::string>& frontend_names);
// The program's --help.
std::string program_usage(const Table& table);

// "640x480": width and height in pixels, from the monitor's picture (a smaller window would drop
// dots) up to MAX_WINDOW_PX each.
constexpr int MIN_WINDOW_WIDTH_PX = MONITOR_WIDTH_PX;
constexpr int MIN_WINDOW_HEIGHT_PX = MONITOR_HEIGHT_PX;
constexpr int MAX_WINDOW_PX = 16384;
struct WindowSize {
  int width_px;
  int height_px;
};
std::optional<WindowSize> window_size_from_text(std::string_view text);
// A speed factor that is one of SPEED_STEPS, written as a fraction ("1/2") or a decimal ("0.5",
// "4"): its index.
std::optional<int> speed_step_from_text(std::string_view text);
// "sharp" or "crt", as --monitor and SPHERATRON_MONITOR name the looks.
std::optional<MonitorLook> monitor_look_from_text(std::string_view text);
constexpr char MONITOR_VARIABLE[] = "SPHERATRON_MONITOR";
constexpr char MONITOR_LOOK_NAMES[] = "sharp or crt";
// The speed steps as --speed takes them: "1/8, 1/4, 1/2, 1, 2, 4, 8 or 16".
std::string speed_step_names();

// Text for a message: bytes outside printable ASCII as \xHH, so that a terminal showing a
// message that quotes outside input (an option, a file's line, a variable) acts on none of it.
std::string printable(std::string_view text);

}  // namespace vpc::cli
