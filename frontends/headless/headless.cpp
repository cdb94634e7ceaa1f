#include "frontends/headless/headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>

#include "frontends/headless/capture.h"
#include "frontends/options.h"
#include "frontends/screen_dump.h"
#include "platform/display.h"
#include "platform/keys.h"
#include "platform/process.h"

namespace vpc::headless {

namespace {

// Status of a run that could not start.
constexpr int STATUS_USAGE = cli::STATUS_USAGE;
// The program threw something it should not have.
constexpr int STATUS_INTERNAL_ERROR = 1;

constexpr std::string_view RUNNER_NAME = "spheratron-headless";

// The longest wait a script may ask for before one key: a day of emulated time.
constexpr int64_t MAX_WAIT_MS = 86'400'000;
constexpr int64_t NS_PER_MS = 1'000'000;
// A message quotes at most this much of a script line.
constexpr size_t QUOTE_MAX_BYTES = 60;
constexpr size_t READ_CHUNK_BYTES = 64 * 1024;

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

// After the argument of key or polls only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
  rest = trim_left(rest);
  return rest.empty() || rest.front() == '#';
}

// The argument of wait: whole milliseconds of emulated time, then blanks or a comment.
std::optional<int64_t> parse_wait_ms(std::string_view rest) {
  const std::string_view arg_and_more = trim_left(rest);
  const size_t arg_end = arg_and_more.find_first_of(" \t");
  const std::string_view arg = arg_and_more.substr(0, arg_end);
  if (arg.empty() || arg.size() > 9 ||
      (arg_end != std::string_view::npos && !only_comment_left(arg_and_more.substr(arg_end)))) {
    return std::nullopt;
  }
  int64_t ms = 0;
  for (char c : arg) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    ms = ms * 10 + (c - '0');
  }
  if (ms < 1 || ms > MAX_WAIT_MS) {
    return std::nullopt;
  }
  return ms;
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
    return "'" + printable(text.substr(0, QUOTE_MAX_BYTES)) + "...'";
  }
  return "'" + printable(text) + "'";
}

void report(const std::string& message) {
  const std::string line = printable(message);
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(RUNNER_NAME.size()), RUNNER_NAME.data(),
               line.c_str());
}

}  // namespace

void ScriptFrontend::wait_for_key() {
  // A read does not wait out a polls delay: the key is there at once. A wait is idled out.
  clock_.idle_until(delivered_at_ns_ + next_delay().wait_ns);
  if (next_ < script_.keys.size()) {
    deliver();
    return;
  }
  end_process(STATUS_SCRIPT_ENDED);
}

ScriptDelay ScriptFrontend::next_delay() const {
  if (next_ >= script_.keys.size()) {
    return ScriptDelay{next_, script_.trailing_polls, script_.trailing_wait_ns};
  }
  if (next_delay_ < script_.delays.size() && script_.delays[next_delay_].key == next_) {
    return script_.delays[next_delay_];
  }
  return ScriptDelay{next_, 1, 0};
}

uint64_t Script::polls_for(size_t k) const {
  const auto delay =
      std::lower_bound(delays.begin(), delays.end(), k,
                       [](const ScriptDelay& entry, size_t key) { return entry.key < key; });
  return delay != delays.end() && delay->key == k ? delay->polls : 1;
}

void ScriptFrontend::poll_keys() {
  ++polls_seen_;
  const ScriptDelay delay = next_delay();
  if (polls_seen_ < delay.polls || clock_.now_ns() < delivered_at_ns_ + delay.wait_ns) {
    return;
  }
  if (next_ >= script_.keys.size()) {
    end_process(STATUS_SCRIPT_ENDED);
  }
  deliver();
}

void ScriptFrontend::deliver() {
  if (next_delay_ < script_.delays.size() && script_.delays[next_delay_].key == next_) {
    ++next_delay_;
  }
  push_key(script_.keys[next_]);
  ++next_;
  polls_seen_ = 0;
  delivered_at_ns_ = clock_.now_ns();
}

std::optional<Script> parse_script(std::string_view text, std::string* error) {
  Script script;
  uint64_t pending_polls = 0;   // polls asked for the next key, 0 when none
  int64_t pending_wait_ns = 0;  // emulated time asked for the next key
  size_t line_number = 0;
  auto fail = [&](const std::string& why) -> std::optional<Script> {
    if (error != nullptr) {
      *error = "line " + std::to_string(line_number) + ": " + why;
    }
    return std::nullopt;
  };
  auto add_key = [&](KeyPress key) {
    if (pending_polls > 1 || pending_wait_ns > 0) {
      script.delays.push_back(
          ScriptDelay{script.keys.size(), std::max<uint64_t>(pending_polls, 1), pending_wait_ns});
    }
    script.keys.push_back(key);
    pending_polls = 0;
    pending_wait_ns = 0;
  };
  // Every key takes at least one byte of the script: one allocation holds them all.
  script.keys.reserve(text.size());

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
    const std::string_view command = line.substr(0, blank);
    // Everything after the first blank.
    const std::string_view rest =
        blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);

    if (command == "key") {
      const std::string_view arg_and_more = trim_left(rest);
      const size_t arg_end = arg_and_more.find_first_of(" \t");
      const std::string_view arg = arg_and_more.substr(0, arg_end);
      if (arg.empty()) {
        return fail("key needs a key: a character, a key name, or Alt+X / Ctrl+X");
      }
      if (arg_end != std::string_view::npos && !only_comment_left(arg_and_more.substr(arg_end))) {
        return fail("key takes one key, not " + quoted(arg_and_more));
      }
      const std::optional<KeyPress> key = key_from_name(arg);
      if (!key) {
        return fail("no such key: " + quoted(arg) +
                    " (a key the PC keyboard does not have, or a combination it gives no code)");
      }
      add_key(*key);
    } else if (command == "type" || command == "line") {
      const std::string_view typed = strip_text_comment(rest);
      if (command == "type" && typed.empty()) {
        return fail("type needs text");
      }
      for (char c : typed) {
        const std::optional<KeyPress> key = key_from_typed(static_cast<unsigned char>(c));
        if (!key) {
          return fail("cannot type the character with code " +
                      std::to_string(static_cast<unsigned char>(c)));
        }
        add_key(*key);
      }
      if (command == "line") {
        add_key(*key_for_named(NamedKey::enter, Modifiers{}));
      }
    } else if (command == "polls") {
      const std::string_view arg_and_more = trim_left(rest);
      const size_t arg_end = arg_and_more.find_first_of(" \t");
      const std::string_view arg = arg_and_more.substr(0, arg_end);
      uint64_t count = 0;
      bool ok = !arg.empty() && arg.size() <= 18;
      for (char c : arg) {
        if (c < '0' || c > '9') {
          ok = false;
          break;
        }
        count = count * 10 + static_cast<uint64_t>(c - '0');
      }
      if (!ok || count == 0 ||
          (arg_end != std::string_view::npos && !only_comment_left(arg_and_more.substr(arg_end)))) {
        return fail("polls needs a count from 1 up, not " + quoted(arg_and_more));
      }
      // polls lines in a row add up.
      if (count > std::numeric_limits<uint64_t>::max() - pending_polls) {
        return fail("the polls in a row add up to more than " +
                    std::to_string(std::numeric_limits<uint64_t>::max()));
      }
      pending_polls += count;
    } else if (command == "wait") {
      const std::optional<int64_t> ms = parse_wait_ms(rest);
      if (!ms) {
        return fail("wait needs milliseconds from 1 to " + std::to_string(MAX_WAIT_MS) + ", not " +
                    quoted(trim_left(rest)));
      }
      // wait lines in a row add up.
      pending_wait_ns += *ms * NS_PER_MS;
      if (pending_wait_ns > MAX_WAIT_MS * NS_PER_MS) {
        return fail("the waits in a row add up to more than " + std::to_string(MAX_WAIT_MS) +
                    " ms");
      }
    } else {
      return fail("unknown command " + quoted(command) +
                  " (expected key, type, line, polls or wait)");
    }
  }
  script.trailing_polls = pending_polls;
  script.trailing_wait_ns = pending_wait_ns;
  return script;
}

bool read_file(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    text.reserve(static_cast<size_t>(info.st_size));
  }
  for (;;) {
    const size_t at = text.size();
    text.resize(at + READ_CHUNK_BYTES);
    const ssize_t got = ::read(fd, text.data() + at, READ_CHUNK_BYTES);
    if (got < 0 && errno == EINTR) {
      text.resize(at);
      continue;
    }
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      text.resize(at);
      ::close(fd);
      if (error != 0) {
        // A directory, a file of the kernel that cannot be read, a failing disk.
        text.clear();
        reason = std::strerror(error);
        return false;
      }
      return true;
    }
    text.resize(at + static_cast<size_t>(got));
  }
}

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
         "Key script (--keys), one event a line, '#' starts a comment:\n"
         "  key K      one key: a character, Enter Esc Backspace Tab Space F1..F12 Up\n"
         "             Down Left Right Home End PgUp PgDn Ins Del, optionally with\n"
         "             Shift+, Ctrl+ or Alt+ (Alt+N, Ctrl+A; Shift+1 is !, as on a US\n"
         "             keyboard)\n"
         "  type TEXT  each character after the first blank as a key\n"
         "  line TEXT  type TEXT, then Enter ('line' alone: Enter)\n"
         "  polls N    the next key arrives at the N-th keyboard test; at the end of\n"
         "             the script, the run stops there\n"
         "  wait MS    the next key arrives MS milliseconds of emulated time after the\n"
         "             previous one; at the end of the script, the run stops then\n"
         "In type and line, a '#' after a blank starts a comment.\n"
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

int run(const std::vector<std::string>& args, ProgramEntry program) {
  std::string error;
  const std::optional<Options> options = parse_options(args, &error);
  if (!options) {
    report(error);
    return STATUS_USAGE;
  }
  if (options->help) {
    const std::string text = usage();
    write_standard_output(text.data(), text.size());
    return 0;
  }
  if (options->version) {
    std::puts(cli::version_line(RUNNER_NAME).c_str());
    return 0;
  }

  Script script;
  if (!options->keys_path.empty()) {
    std::string text;
    std::string reason;
    if (!read_file(options->keys_path, text, reason)) {
      report("cannot read the key script " + options->keys_path + ": " + reason);
      return STATUS_USAGE;
    }
    std::optional<Script> parsed = parse_script(text, &error);
    text = std::string();  // the keys are all that is needed now
    if (!parsed) {
      report(options->keys_path + ": " + error);
      return STATUS_USAGE;
    }
    script = std::move(*parsed);
  }

  std::FILE* events = nullptr;
  if (!options->events_path.empty()) {
    events = std::fopen(options->events_path.c_str(), "w");
    if (events == nullptr) {
      report("cannot write the event log " + options->events_path);
      return STATUS_USAGE;
    }
  }

  std::unique_ptr<Capture> capture;
  if (!options->audio_path.empty() || !options->video_path.empty()) {
    CaptureOptions capture_options;
    capture_options.audio_path = options->audio_path;
    capture_options.video_path = options->video_path;
    capture_options.video_scale = options->video_scale;
    capture_options.quiet = options->quiet;
    capture = Capture::open(capture_options, &error);
    if (!capture) {
      report(error);
      if (events != nullptr) {
        std::fclose(events);
      }
      return STATUS_USAGE;
    }
  }

  reset_machine(options->adapter);
  ScriptFrontend shown(script, options->speed_step);
  set_frontend(&shown);
  if (capture) {
    capture->attach(shown.clock());
  }
  if (events != nullptr) {
    set_event_log([events](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), events);
      std::fputc('\n', events);
    });
  }

  int status = 0;
  try {
    program();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  } catch (const std::exception& e) {
    report(std::string("the program failed: ") + e.what());
    status = STATUS_INTERNAL_ERROR;
  }
  flush_standard_output();
  set_event_log(nullptr);
  set_frontend(nullptr);

  if (events != nullptr && std::fclose(events) != 0) {
    report("cannot write the event log " + options->events_path);
    status = STATUS_USAGE;
  }
  if (capture) {
    if (!capture->finish(shown.clock().now_ns(), &error)) {
      report(error);
      status = STATUS_USAGE;
    }
    capture.reset();
  }
  if (!options->screen_path.empty() && !write_screen(options->screen_path, &error)) {
    report("cannot write the screen to " + options->screen_path + ": " + error);
    status = STATUS_USAGE;
  }
  if (!options->text_path.empty()) {
    const ScreenView view = screen_view();
    if (view.graphics) {
      report("the screen is in graphics mode " + std::to_string(view.mode) +
             ": no text written to " + options->text_path);
    } else if (!write_screen_text(options->text_path)) {
      report("cannot write the text to " + options->text_path);
      status = STATUS_USAGE;
    }
  }
  return status;
}

}  // namespace vpc::headless
