#include "frontends/shared/options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>

#ifndef SPHERATRON_VERSION
#error "SPHERATRON_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace vpc::cli {

namespace {

// getopt_long's value for the row at index i of a table (above every one-letter form).
constexpr int FIRST_ROW_CODE = 256;
// The help fits a terminal of 80 columns.
constexpr size_t HELP_WIDTH_COLUMNS = 79;

std::string forms(const Option& row) {
  std::string text = row.short_name != 0 ? std::string("-") + row.short_name + ", " : "    ";
  text += "--" + row.name;
  if (!row.value_name.empty()) {
    text += " " + row.value_name;
  }
  return text;
}

// "--help, --version, --adapter KIND": every option of the table, for error lines.
std::string all_forms(const Table& table) {
  std::string text;
  for (const Option& row : table) {
    if (!text.empty()) {
      text += ", ";
    }
    text += "--" + row.name;
    if (!row.value_name.empty()) {
      text += " " + row.value_name;
    }
  }
  return text;
}

// "a, b or c".
std::string one_of(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += i + 1 == names.size() ? " or " : ", ";
    }
    text += names[i];
  }
  return text;
}

const Option* row_for_code(const Table& table, int code) {
  if (code >= FIRST_ROW_CODE && static_cast<size_t>(code - FIRST_ROW_CODE) < table.size()) {
    return &table[static_cast<size_t>(code - FIRST_ROW_CODE)];
  }
  for (const Option& row : table) {
    if (row.short_name != 0 && row.short_name == code) {
      return &row;
    }
  }
  return nullptr;
}

// An unknown or ambiguous long option, as typed (without any "=value").
std::string unknown_long_message(const Table& table, const std::string& typed) {
  std::string name = typed.substr(0, typed.find('='));
  const std::string prefix = name.substr(2);
  std::vector<std::string> matches;
  for (const Option& row : table) {
    if (!prefix.empty() && row.name.compare(0, prefix.size(), prefix) == 0) {
      matches.push_back("--" + row.name);
    }
  }
  if (matches.size() > 1) {
    return "option '" + name + "' is ambiguous: " + one_of(matches);
  }
  return "unknown option '" + name + "'; the options are " + all_forms(table);
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal number without sign or exponent ("4", "0.25"); nothing for anything else.
std::optional<double> plain_decimal(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (text.size() > 20 || (whole.empty() && fraction.empty()) ||
      (!whole.empty() && !all_digits(whole)) ||
      (point != std::string_view::npos && !fraction.empty() && !all_digits(fraction))) {
    return std::nullopt;
  }
  return std::strtod(std::string(text).c_str(), nullptr);
}

std::optional<int> bounded_int(std::string_view text, int low, int high) {
  if (!all_digits(text) || text.size() > 6) {
    return std::nullopt;
  }
  const int value = std::atoi(std::string(text).c_str());
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

bool parse(const Table& table, const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) {
      // The line quotes what was typed: shown printable, so a terminal acts on none of it.
      *error = printable(why);
    }
    return false;
  };
  std::vector<option> longs;
  // A leading ':' makes getopt tell a missing value from an unknown option.
  std::string shorts = ":";
  for (size_t i = 0; i < table.size(); ++i) {
    const Option& row = table[i];
    const int has_arg = row.value_name.empty() ? no_argument : required_argument;
    longs.push_back(
        option{row.name.c_str(), has_arg, nullptr,
               row.short_name != 0 ? row.short_name : FIRST_ROW_CODE + static_cast<int>(i)});
    if (row.short_name != 0) {
      shorts += row.short_name;
      if (has_arg == required_argument) {
        shorts += ':';
      }
    }
  }
  longs.push_back(option{nullptr, 0, nullptr, 0});

  // getopt_long may reorder argv: it gets copies.
  std::vector<std::string> words{"spheratron"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  opterr = 0;  // the messages are ours
  optind = 0;  // start afresh (glibc), whatever an earlier parse left
  for (;;) {
    const int code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (code == -1) {
      break;
    }
    if (code == ':' || code == '?') {
      const Option* row = row_for_code(table, optopt);
      // The word getopt stopped at: the one before optind for a long option.
      const std::string typed = optind > 0 && optind <= argc ? words[optind - 1] : "";
      if (code == ':' && row != nullptr) {
        return fail("option '--" + row->name + "' needs a value: " + forms(*row).substr(4));
      }
      if (row != nullptr && row->value_name.empty() && typed.rfind("--", 0) == 0) {
        return fail("option '--" + row->name + "' takes no value");
      }
      if (optopt != 0) {
        return fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) +
                    "'; the options are " + all_forms(table));
      }
      return fail(unknown_long_message(table, typed));
    }
    const Option* row = row_for_code(table, code);
    if (row == nullptr) {
      return fail("unknown option; the options are " + all_forms(table));
    }
    const std::string value = row->value_name.empty() || optarg == nullptr ? "" : optarg;
    std::string valid;
    if (row->apply && !row->apply(value, &valid)) {
      return fail("option '--" + row->name + "' does not take '" + value + "': " + valid);
    }
  }
  if (optind < argc) {
    return fail("unexpected argument '" + words[optind] + "'; the options are " + all_forms(table));
  }
  return true;
}

std::string help_lines(const Table& table) {
  size_t width = 0;
  for (const Option& row : table) {
    width = std::max(width, forms(row).size());
  }
  const size_t help_column = 2 + width + 2;
  std::string text;
  for (const Option& row : table) {
    const std::string left = forms(row);
    std::string line = "  " + left + std::string(help_column - 2 - left.size(), ' ');
    // The help text word-wrapped under itself.
    size_t at = 0;
    bool first_word = true;
    while (at < row.help.size()) {
      const size_t end = std::min(row.help.find(' ', at), row.help.size());
      const std::string word = row.help.substr(at, end - at);
      if (!first_word && line.size() + 1 + word.size() > HELP_WIDTH_COLUMNS) {
        text += line + "\n";
        line = std::string(help_column, ' ');
        first_word = true;
      }
      line += (first_word ? "" : " ") + word;
      first_word = false;
      at = end + 1;
    }
    text += line + "\n";
  }
  return text;
}

std::string version_line(std::string_view program) {
  return std::string(program) + " " + SPHERATRON_VERSION;
}

std::optional<WindowSize> window_size_from_text(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<int> width =
      bounded_int(text.substr(0, x), MIN_WINDOW_WIDTH_PX, MAX_WINDOW_PX);
  const std::optional<int> height =
      bounded_int(text.substr(x + 1), MIN_WINDOW_HEIGHT_PX, MAX_WINDOW_PX);
  if (!width || !height) {
    return std::nullopt;
  }
  return WindowSize{*width, *height};
}

std::optional<int> speed_step_from_text(std::string_view text) {
  std::optional<double> factor;
  if (const size_t slash = text.find('/'); slash != std::string_view::npos) {
    const std::optional<int> top = bounded_int(text.substr(0, slash), 1, 999);
    const std::optional<int> bottom = bounded_int(text.substr(slash + 1), 1, 999);
    if (top && bottom) {
      factor = static_cast<double>(*top) / static_cast<double>(*bottom);
    }
  } else {
    factor = plain_decimal(text);
  }
  if (!factor) {
    return std::nullopt;
  }
  for (size_t i = 0; i < std::size(SPEED_STEPS); ++i) {
    if (SPEED_STEPS[i] == *factor) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::optional<MonitorLook> monitor_look_from_text(std::string_view text) {
  if (text == "sharp") {
    return MonitorLook::sharp;
  }
  if (text == "crt") {
    return MonitorLook::crt;
  }
  return std::nullopt;
}

std::string speed_step_names() {
  std::vector<std::string> names;
  for (const double step : SPEED_STEPS) {
    names.push_back(step < 1.0 ? "1/" + std::to_string(std::lround(1.0 / step))
                               : std::to_string(std::lround(step)));
  }
  return one_of(names);
}

namespace {

// What a common option's row needs to know besides its value.
struct CommonContext {
  CommonSettings& settings;
  std::string adapter_list;  // "vga, ega, ..." as the help and the error name them
  std::vector<std::string> frontend_names;
  std::string frontend_list;
};

using CommonApply = bool (*)(CommonContext& context, const std::string& value, std::string* valid);

struct CommonRow {
  Common id;
  const char* name;
  char short_name;
  const char* value_name;
  std::string (*help)(const CommonContext& context);
  CommonApply apply;
};

bool set_help(CommonContext& context, const std::string&, std::string*) {
  context.settings.help = true;
  return true;
}

bool set_version(CommonContext& context, const std::string&, std::string*) {
  context.settings.version = true;
  return true;
}

bool set_adapter(CommonContext& context, const std::string& value, std::string* valid) {
  const std::optional<AdapterKind> kind = adapter_from_name(value);
  if (!kind) {
    *valid = "use " + context.adapter_list;
    return false;
  }
  context.settings.adapter = *kind;
  return true;
}

bool set_frontend(CommonContext& context, const std::string& value, std::string* valid) {
  const std::vector<std::string>& names = context.frontend_names;
  if (std::find(names.begin(), names.end(), value) == names.end()) {
    *valid = "use " + context.frontend_list;
    return false;
  }
  context.settings.frontend = value;
  return true;
}

bool set_fullscreen(CommonContext& context, const std::string&, std::string*) {
  context.settings.frontend_settings.fullscreen = true;
  return true;
}

bool set_window(CommonContext& context, const std::string& value, std::string* valid) {
  const std::optional<WindowSize> size = window_size_from_text(value);
  if (!size) {
    *valid = "use WIDTHxHEIGHT in pixels, from " + std::to_string(MIN_WINDOW_WIDTH_PX) + "x" +
             std::to_string(MIN_WINDOW_HEIGHT_PX) + " to " + std::to_string(MAX_WINDOW_PX) + "x" +
             std::to_string(MAX_WINDOW_PX) + ", e.g. 1280x960";
    return false;
  }
  context.settings.frontend_settings.window_width_px = size->width_px;
  context.settings.frontend_settings.window_height_px = size->height_px;
  return true;
}

bool set_monitor(CommonContext& context, const std::string& value, std::string* valid) {
  const std::optional<MonitorLook> look = monitor_look_from_text(value);
  if (!look) {
    *valid = std::string("use ") + MONITOR_LOOK_NAMES;
    return false;
  }
  context.settings.frontend_settings.monitor = *look;
  context.settings.monitor_named = true;
  return true;
}

bool set_mute(CommonContext& context, const std::string&, std::string*) {
  context.settings.frontend_settings.mute = true;
  return true;
}

bool set_speed(CommonContext& context, const std::string& value, std::string* valid) {
  const std::optional<int> step = speed_step_from_text(value);
  if (!step) {
    *valid = "use " + speed_step_names();
    return false;
  }
  context.settings.frontend_settings.speed_step = *step;
  return true;
}

// id                name          short value     help                                   apply
const CommonRow COMMON_ROWS[] = {
    {Common::help, "help", 'h', "",
     [](const CommonContext&) -> std::string { return "show this help and exit"; }, set_help},
    {Common::version, "version", 0, "",
     [](const CommonContext&) -> std::string { return "show the version and exit"; }, set_version},
    {Common::adapter, "adapter", 0, "KIND",
     [](const CommonContext& context) {
       return "display adapter of the virtual PC: " + context.adapter_list + " (default vga)";
     },
     set_adapter},
    {Common::frontend, "frontend", 0, "NAME",
     [](const CommonContext& context) {
       return "show it in: " + context.frontend_list + " (default: the first that can start)";
     },
     set_frontend},
    {Common::fullscreen, "fullscreen", 0, "",
     [](const CommonContext&) -> std::string {
       return "start the window in full screen (Alt+Enter toggles)";
     },
     set_fullscreen},
    {Common::window, "window", 0, "WxH",
     [](const CommonContext&) -> std::string {
       return "the window's size in pixels, e.g. 1280x960 (default: the largest multiple of "
              "640x480 that fits the screen)";
     },
     set_window},
    {Common::monitor, "monitor", 0, "LOOK",
     [](const CommonContext&) -> std::string {
       return "the window's picture: sharp, the exact pixels, or crt, scanlines and a glow as a "
              "period monitor showed them (default sharp; screenshots stay exact)";
     },
     set_monitor},
    {Common::mute, "mute", 0, "", [](const CommonContext&) -> std::string { return "no sound"; },
     set_mute},
    {Common::speed, "speed", 0, "FACTOR",
     [](const CommonContext&) {
       return "speed of the emulated PC: " + speed_step_names() +
              " (default 1; Ctrl+F11 and Ctrl+F12 step it)";
     },
     set_speed},
};

const CommonRow& common_row(Common id) {
  for (const CommonRow& row : COMMON_ROWS) {
    if (row.id == id) {
      return row;
    }
  }
  throw std::logic_error("a common option without a row");
}

}  // namespace

Table common_options(CommonSettings& settings, std::initializer_list<Common> which,
                     const std::vector<std::string>& frontend_names) {
  std::vector<std::string> adapters;
  for (const std::string_view name : adapter_names()) {
    adapters.emplace_back(name);
  }
  // Shared by the rows' apply functions, so it lives as long as the table does.
  auto context = std::make_shared<CommonContext>(
      CommonContext{settings, one_of(adapters), frontend_names, one_of(frontend_names)});
  Table table;
  for (const Common id : which) {
    const CommonRow& row = common_row(id);
    table.push_back({row.name, row.short_name, row.value_name, row.help(*context),
                     [context, apply = row.apply](const std::string& value, std::string* valid) {
                       return apply(*context, value, valid);
                     }});
  }
  return table;
}

Table program_options(CommonSettings& settings, const std::vector<std::string>& frontend_names) {
  return common_options(
      settings,
      {Common::help, Common::version, Common::frontend, Common::fullscreen, Common::window,
       Common::monitor, Common::mute, Common::speed, Common::adapter},
      frontend_names);
}

std::string program_usage(const Table& table) {
  return "usage: spheratron [OPTION]...\n"
         "Up to three balls bounce in a wire-grid 3D box, beeping at every wall.\n"
         "\n" +
         help_lines(table) +
         "\n"
         "Keys: 1 to 4 at the menu; Alt+Enter switches full screen; Ctrl+F5 saves the\n"
         "screen as a PNG; Ctrl+F11 and Ctrl+F12 make the emulated PC slower and faster.\n"
         "More in spheratron(6).\n";
}

std::string printable(std::string_view text) {
  static constexpr char HEX_DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0xF];
    }
  }
  return out;
}

}  // namespace vpc::cli
