#include "frontends/shared/key_script.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "frontends/shared/options.h"

namespace vpc::key_script {

namespace {

// The longest wait a script may ask for before one key: a day of emulated time.
constexpr uint64_t MAX_WAIT_MS = 86'400'000;
constexpr int64_t NS_PER_MS = 1'000'000;
// A message quotes at most this much of a script line.
constexpr size_t QUOTE_MAX_BYTES = 60;
// --help: the commands' column, then their text; the text's further lines indented to it.
constexpr size_t HELP_COMMAND_COLUMN = 2;
constexpr size_t HELP_TEXT_COLUMN = 13;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) {
    return false;
  }
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Text of a type or line command: a '#' after a blank starts a comment, and the blanks before it
// go with it; a '#' inside a word is typed.
std::string_view strip_text_comment(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && (i == 0 || is_blank(text[i - 1]))) {
      return trim_right(text.substr(0, i));
    }
  }
  return text;
}

// After a one-word argument only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
  rest = trim_left(rest);
  return rest.empty() || rest.front() == '#';
}

std::optional<KeyPress> key_from_name(std::string_view name) {
  Modifiers mods;
  for (;;) {
    if (name.size() > 6 && starts_with_nocase(name, "Shift+")) {
      mods.shift = true;
      name.remove_prefix(6);
    } else if (name.size() > 5 && starts_with_nocase(name, "Ctrl+")) {
      mods.ctrl = true;
      name.remove_prefix(5);
    } else if (name.size() > 4 && starts_with_nocase(name, "Alt+")) {
      mods.alt = true;
      name.remove_prefix(4);
    } else {
      break;
    }
  }
  if (name.size() == 1) {
    auto ch = static_cast<uint8_t>(name.front());
    if (mods.shift) {
      // What Shift makes of the key, as the window's text input gives it.
      const std::optional<uint8_t> shifted = shifted_char(ch);
      if (!shifted) {
        return std::nullopt;  // a character of the PC set beyond ASCII has no key to shift
      }
      ch = *shifted;
    }
    return key_for_char(ch, mods);
  }
  if (const std::optional<NamedKey> named = named_key_from_name(name)) {
    return key_for_named(*named, mods);
  }
  return std::nullopt;
}

// One typed character: printable (and PC character set) bytes as themselves, a tab as the Tab key.
std::optional<KeyPress> key_from_typed(unsigned char ch) {
  if (ch == '\t') {
    return key_for_named(NamedKey::tab, Modifiers{});
  }
  return key_for_char(ch, Modifiers{});
}

// A piece of a script line for a message, in quotes, cut short when long.
std::string quoted(std::string_view text) {
  if (text.size() > QUOTE_MAX_BYTES) {
    return "'" + cli::printable(text.substr(0, QUOTE_MAX_BYTES)) + "...'";
  }
  return "'" + cli::printable(text) + "'";
}

// The script as far as it is read.
struct Builder {
  Script script;
  uint64_t pending_polls = 0;   // polls asked for the next key, 0 when none
  int64_t pending_wait_ns = 0;  // emulated time asked for the next key

  void add_key(KeyPress key) {
    if (pending_polls > 1 || pending_wait_ns > 0) {
      script.delays.push_back(
          ScriptDelay{script.keys.size(), std::max<uint64_t>(pending_polls, 1), pending_wait_ns});
    }
    script.keys.push_back(key);
    pending_polls = 0;
    pending_wait_ns = 0;
  }

  // Each character of text as a key. A character with no key: false, and why.
  bool type(std::string_view text, std::string* why) {
    for (char c : text) {
      const std::optional<KeyPress> key = key_from_typed(static_cast<unsigned char>(c));
      if (!key) {
        *why =
            "cannot type the character with code " + std::to_string(static_cast<unsigned char>(c));
        return false;
      }
      add_key(*key);
    }
    return true;
  }
};

// What a command takes after its name.
enum class Argument {
  key,           // one key name (then blanks or a comment)
  text,          // the rest of the line, at least one character, up to a comment
  text_or_none,  // the same, or nothing
  count,         // a whole number of keyboard tests (then blanks or a comment)
  milliseconds,  // a whole number of milliseconds of emulated time (then blanks or a comment)
};

// A command's argument, read.
struct Value {
  KeyPress key{};
  std::string_view text;
  uint64_t number = 0;
};

// What a command does with its argument. On error: false, and why.
using Apply = bool (*)(Builder&, const Value&, std::string* why);

struct Command {
  std::string_view name;
  Argument argument;
  uint64_t least;             // a number argument: the smallest value taken
  uint64_t most;              // and the largest
  std::string_view synopsis;  // for --help: the command and its argument's name
  std::string_view help;      // for --help: what it does, wrapped with '\n'
  Apply apply;
};

// The most polls one line may ask for: far more than a run could make.
constexpr uint64_t MAX_POLLS = 999'999'999'999'999'999;

bool apply_key(Builder& b, const Value& v, std::string*) {
  b.add_key(v.key);
  return true;
}

bool apply_type(Builder& b, const Value& v, std::string* why) {
  return b.type(v.text, why);
}

bool apply_line(Builder& b, const Value& v, std::string* why) {
  if (!b.type(v.text, why)) {
    return false;
  }
  b.add_key(*key_for_named(NamedKey::enter, Modifiers{}));
  return true;
}

bool apply_polls(Builder& b, const Value& v, std::string* why) {
  // polls lines in a row add up, as far as the count goes.
  constexpr uint64_t MOST_IN_A_ROW = std::numeric_limits<uint64_t>::max();
  if (v.number > MOST_IN_A_ROW - b.pending_polls) {
    *why = "the polls in a row add up to more than " + std::to_string(MOST_IN_A_ROW) +
           ": together they may ask for 1 to " + std::to_string(MOST_IN_A_ROW);
    return false;
  }
  b.pending_polls += v.number;
  return true;
}

bool apply_wait(Builder& b, const Value& v, std::string* why) {
  // wait lines in a row add up, to the most one line may ask for.
  b.pending_wait_ns += static_cast<int64_t>(v.number) * NS_PER_MS;
  if (b.pending_wait_ns > static_cast<int64_t>(MAX_WAIT_MS) * NS_PER_MS) {
    *why = "the waits in a row add up to more than " + std::to_string(MAX_WAIT_MS) +
           " ms: together they may ask for 1 to " + std::to_string(MAX_WAIT_MS) + " ms";
    return false;
  }
  return true;
}

// The commands: name, argument, limits of a number, help, what it does.
constexpr Command COMMANDS[] = {
    {"key", Argument::key, 0, 0, "key K",
     "one key: a character, Enter Esc Backspace Tab Space F1..F12 Up\n"
     "Down Left Right Home End PgUp PgDn Ins Del, optionally with\n"
     "Shift+, Ctrl+ or Alt+ (Alt+N, Ctrl+A; Shift+1 is !, as on a US\n"
     "keyboard)",
     apply_key},
    {"type", Argument::text, 0, 0, "type TEXT", "each character after the first blank as a key",
     apply_type},
    {"line", Argument::text_or_none, 0, 0, "line TEXT",
     "type TEXT, then Enter ('line' alone: Enter)", apply_line},
    {"polls", Argument::count, 1, MAX_POLLS, "polls N",
     "the next key arrives at the N-th keyboard test; at the end of\n"
     "the script, the run stops there",
     apply_polls},
    {"wait", Argument::milliseconds, 1, MAX_WAIT_MS, "wait MS",
     "the next key arrives MS milliseconds of emulated time after the\n"
     "previous one; at the end of the script, the run stops then",
     apply_wait},
};

// "key, type, line, polls or wait"
std::string command_names() {
  std::string names;
  const size_t count = std::size(COMMANDS);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) {
      names += i + 1 == count ? " or " : ", ";
    }
    names += COMMANDS[i].name;
  }
  return names;
}

// Reads a number argument from the rest of the line: decimal digits, leading zeros allowed.
// Out of its limits or not a number: false.
bool read_number(const Command& command, std::string_view rest, uint64_t& number) {
  const std::string_view arg_and_more = trim_left(rest);
  const size_t arg_end = arg_and_more.find_first_of(" \t");
  const std::string_view arg = arg_and_more.substr(0, arg_end);
  if (arg.empty() ||
      (arg_end != std::string_view::npos && !only_comment_left(arg_and_more.substr(arg_end)))) {
    return false;
  }
  number = 0;
  for (char c : arg) {
    if (c < '0' || c > '9') {
      return false;
    }
    const auto digit = static_cast<uint64_t>(c - '0');
    if (number > (command.most - digit) / 10) {
      return false;  // beyond the most (and so never beyond the type)
    }
    number = number * 10 + digit;
  }
  return number >= command.least;
}

// Reads the argument of command from the rest of its line. On error: false, and why.
bool read_argument(const Command& command, std::string_view rest, Value& value, std::string* why) {
  const std::string name(command.name);
  switch (command.argument) {
    case Argument::key: {
      const std::string_view arg_and_more = trim_left(rest);
      const size_t arg_end = arg_and_more.find_first_of(" \t");
      const std::string_view arg = arg_and_more.substr(0, arg_end);
      if (arg.empty()) {
        *why = name + " needs a key: a character, a key name, or Alt+X / Ctrl+X";
        return false;
      }
      if (arg_end != std::string_view::npos && !only_comment_left(arg_and_more.substr(arg_end))) {
        *why = name + " takes one key, not " + quoted(arg_and_more);
        return false;
      }
      const std::optional<KeyPress> key = key_from_name(arg);
      if (!key) {
        *why = "no such key: " + quoted(arg) +
               " (a key the PC keyboard does not have, or a combination it gives no code)";
        return false;
      }
      value.key = *key;
      return true;
    }
    case Argument::text:
    case Argument::text_or_none:
      value.text = strip_text_comment(rest);
      if (command.argument == Argument::text && value.text.empty()) {
        *why = name + " needs text";
        return false;
      }
      return true;
    case Argument::count:
    case Argument::milliseconds:
      if (!read_number(command, rest, value.number)) {
        *why = name + " needs " +
               (command.argument == Argument::count ? "a count" : "milliseconds") + " from " +
               std::to_string(command.least) + " to " + std::to_string(command.most) + ", not " +
               quoted(trim_left(rest));
        return false;
      }
      return true;
  }
  return false;
}

bool same_key(const KeyPress& a, const std::optional<KeyPress>& b) {
  return b && a.ascii == b->ascii && a.scan == b->scan;
}

}  // namespace

OwnKey own_key(const KeyPress& key) {
  Modifiers ctrl;
  ctrl.ctrl = true;
  Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  Modifiers alt;
  alt.alt = true;
  for (const Modifiers& mods : {ctrl, ctrl_shift}) {
    if (same_key(key, key_for_named(NamedKey::f11, mods))) {
      return OwnKey::slower;
    }
    if (same_key(key, key_for_named(NamedKey::f12, mods))) {
      return OwnKey::faster;
    }
  }
  if (same_key(key, key_for_named(NamedKey::f5, ctrl))) {
    return OwnKey::screenshot;
  }
  if (same_key(key, key_for_named(NamedKey::enter, alt))) {
    return OwnKey::full_screen;
  }
  return OwnKey::none;
}

uint64_t Script::polls_for(size_t k) const {
  const auto delay =
      std::lower_bound(delays.begin(), delays.end(), k,
                       [](const ScriptDelay& entry, size_t key) { return entry.key < key; });
  return delay != delays.end() && delay->key == k ? delay->polls : 1;
}

int64_t Script::expected_end_ns() const {
  if (trailing_wait_ns == 0) {
    return 0;
  }
  int64_t total_ns = trailing_wait_ns;
  for (const ScriptDelay& delay : delays) {
    total_ns += delay.wait_ns;
  }
  return total_ns;
}

std::optional<Script> parse_script(std::string_view text, std::string* error) {
  Builder builder;
  size_t line_number = 0;
  auto fail = [&](const std::string& why) -> std::optional<Script> {
    if (error != nullptr) {
      *error = "line " + std::to_string(line_number) + ": " + why;
    }
    return std::nullopt;
  };
  // Every key takes at least one byte of the script: one allocation holds them all.
  builder.script.keys.reserve(text.size());

  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    line = trim_left(line);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const size_t blank = line.find_first_of(" \t");
    const std::string_view name = line.substr(0, blank);
    // Everything after the first blank.
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

    const auto command = std::find_if(std::begin(COMMANDS), std::end(COMMANDS),
                                      [name](const Command& row) { return row.name == name; });
    if (command == std::end(COMMANDS)) {
      return fail("unknown command " + quoted(name) + " (expected " + command_names() + ")");
    }
    Value value;
    std::string why;
    if (!read_argument(*command, rest, value, &why) || !command->apply(builder, value, &why)) {
      return fail(why);
    }
  }
  builder.script.trailing_polls = builder.pending_polls;
  builder.script.trailing_wait_ns = builder.pending_wait_ns;
  return std::move(builder.script);
}

std::string script_help() {
  std::string help;
  for (const Command& command : COMMANDS) {
    std::string line(HELP_COMMAND_COLUMN, ' ');
    line += command.synopsis;
    line.resize(std::max(HELP_TEXT_COLUMN, line.size() + 1), ' ');
    std::string_view text = command.help;
    for (;;) {
      const size_t end = text.find('\n');
      help += line;
      help += text.substr(0, end);
      help += '\n';
      if (end == std::string_view::npos) {
        break;
      }
      text.remove_prefix(end + 1);
      line.assign(HELP_TEXT_COLUMN, ' ');
    }
    if (command.argument == Argument::count || command.argument == Argument::milliseconds) {
      // The limits, from the row itself: "(N from 1 to 999999999999999999)".
      const std::string_view argument = command.synopsis.substr(command.name.size() + 1);
      help += std::string(HELP_TEXT_COLUMN, ' ') + "(" + std::string(argument) + " from " +
              std::to_string(command.least) + " to " + std::to_string(command.most) + ")\n";
    }
  }
  help += "In type and line, a '#' after a blank starts a comment.\n";
  return help;
}

}  // namespace vpc::key_script
