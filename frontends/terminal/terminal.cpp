// The terminal front-end: the virtual PC in a text terminal, for machines without a display. The
// screen goes to the alternate screen (terminal_render), the keyboard comes from raw mode
// (terminal_keys), the pace and the speaker are the window's. The terminal is restored on every
// way out, signals included, and what the program printed shows in the shell afterwards.
#include "frontends/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frontends/screen_files/screenshot.h"
#include "frontends/shared/ending.h"
#include "frontends/shared/options.h"
#include "frontends/shared/paced_frontend.h"
#include "frontends/terminal/terminal_keys.h"
#include "frontends/terminal/terminal_output.h"
#include "frontends/terminal/terminal_render.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "platform/standard_output.h"

namespace vpc {

namespace {

// Pictures at most this often: smooth enough for balls that leave trails, and half the bytes of
// 60 a second over a slow link.
constexpr int REFRESH_HZ = 30;
constexpr int64_t PRESENT_INTERVAL_NS = 1'000'000'000 / REFRESH_HZ;
constexpr int64_t ESC_TIMEOUT_NS = int64_t{term::ESC_TIMEOUT_MS} * 1'000'000;
// A terminal that reports no size is taken as the classic one.
constexpr int FALLBACK_COLUMNS = 80;
constexpr int FALLBACK_ROWS = 24;
// A terminal that reports more cells than any screen shows (a size set by hand, a confused
// terminal) is drawn on in its top left corner at this size: the picture's memory and bytes grow
// with the cells, and no screen is sharper beyond this.
constexpr int MAX_COLUMNS = 1000;
constexpr int MAX_ROWS = 500;
// Standard output of the program, held while the picture is up ("bye!!\n" and the like).
constexpr size_t HELD_OUTPUT_BYTES = 64 * 1024;
constexpr size_t READ_CHUNK_BYTES = 256;
// How long the last row says where a screenshot went, or the speed after Ctrl+F11 or Ctrl+F12.
constexpr int64_t NOTICE_NS = 3'000'000'000;
// A terminal that answered once and then has not for this long (another program took the link,
// a multiplexer now shows it elsewhere) is written to as one that never answers.
constexpr int64_t REPLY_PATIENCE_NS = 10'000'000'000;
// At the end the answers still due are read for at most this long, so that none reaches the
// shell as typed text.
constexpr int64_t LAST_ANSWERS_NS = 500'000'000;
// A paste never holds more keys than any line takes (the console's longest is 127 characters):
// the line takes what fits and refuses the rest with one beep.
constexpr size_t PASTE_MAX_KEYS = 128;

// Alternate screen, no automatic margins (the last cell of a row is written without a scroll),
// cursor hidden, pastes marked (bracketed paste); the terminal's alternate-scroll mode saved and
// turned off, so that a turn of the mouse wheel sends no arrow keys.
constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[?2004h\x1b[?1007s\x1b[?1007l";
// Cancels a sequence cut short (CAN), ends a frame cut short, default colours, cursor shown,
// margins back, pastes unmarked, alternate scroll as it was, main screen back.
constexpr char RESTORE_SEQUENCE[] =
    "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?7h\x1b[?2004l\x1b[?1007r\x1b[?1049l";

// Signals that end the process (see ending.h) restore the terminal and replay what was held;
// these others come and go.
constexpr int OTHER_SIGNALS[] = {SIGWINCH, SIGTSTP, SIGCONT};

// What the signal handlers need, kept where they may reach it safely.
volatile sig_atomic_t terminal_active = 0;  // raw mode and the alternate screen are on
volatile sig_atomic_t resize_pending = 0;   // SIGWINCH came
volatile sig_atomic_t redraw_pending = 0;   // back from a suspend: the screen is unknown
termios saved_modes{};
termios raw_modes{};
int wake_pipe[2] = {-1, -1};
int saved_stderr = -1;  // the terminal's stderr while stderr goes to captured_stderr
int captured_stderr = -1;
char held_output[HELD_OUTPUT_BYTES];
volatile size_t held_size = 0;
struct sigaction previous_actions[std::size(OTHER_SIGNALS)];
// The terminal opened a second time, never blocking: where the restore of a signal goes, so that a
// reader that stopped reading (a stalled link, a suspended terminal) cannot hold the end up.
int restore_fd = -1;
// How long the restore of a signal may wait for a reader in all: the rest is dropped. After
// RESTORE_STALL_MS with nothing taken, the terminal's queue is flushed to make room.
constexpr int RESTORE_WAIT_MS = 500;
constexpr int RESTORE_STALL_MS = 100;

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return;  // the terminal is gone
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// As write_all on a descriptor that never blocks, for at most *budget_ms (spent as it waits);
// whether it was all written.
bool write_within(int fd, const char* data, size_t size, int* budget_ms) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EAGAIN && *budget_ms > 0) {
        pollfd out{fd, POLLOUT, 0};
        const int step = std::min(*budget_ms, 50);
        ::poll(&out, 1, step);
        *budget_ms -= step;
        continue;
      }
      return false;  // the terminal is gone, or its reader has had its time
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The program's stderr while the picture is up goes to a file, shown after the restore: a
// message written into the alternate screen would garble the picture and vanish with it. With a
// budget (after a signal) it is written without blocking, for what is left of that time.
void release_stderr(int* budget_ms = nullptr) {
  if (saved_stderr < 0) {
    return;
  }
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  saved_stderr = -1;
  if (captured_stderr >= 0) {
    const int quick_fd =
        budget_ms != nullptr ? ::open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_NONBLOCK) : -1;
    char chunk[512];
    if (::lseek(captured_stderr, 0, SEEK_SET) == 0) {
      for (;;) {
        const ssize_t got = ::read(captured_stderr, chunk, sizeof chunk);
        if (got <= 0) {
          break;
        }
        if (quick_fd >= 0) {
          write_within(quick_fd, chunk, static_cast<size_t>(got), budget_ms);
        } else {
          write_all(STDERR_FILENO, chunk, static_cast<size_t>(got));
        }
      }
    }
    if (quick_fd >= 0) {
      ::close(quick_fd);
    }
    ::close(captured_stderr);
    captured_stderr = -1;
  }
}

// The shell's screen and modes back. Async-signal-safe, as is all that follows here: only
// write, poll, open, tcsetattr, tcflush, dup2, lseek, read and close.
void leave_terminal() {
  terminal_active = 0;
  write_all(STDOUT_FILENO, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1);
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
}

// For good: the held messages follow.
void restore_terminal() {
  if (terminal_active == 0) {
    return;
  }
  leave_terminal();
  release_stderr();
  const size_t size = held_size;
  held_size = 0;
  write_all(STDOUT_FILENO, held_output, size);
}

// For good, after a signal: whatever the reader does, the process ends in bounded time. The
// restore and the held messages are written without blocking, for RESTORE_WAIT_MS at most; where
// the terminal takes nothing (its reader stopped with a full queue), the pictures still queued
// for it are dropped first (they would only be overwritten) and the restore written afresh.
void restore_terminal_at_once() {
  if (terminal_active == 0) {
    return;
  }
  terminal_active = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  const int fd = restore_fd >= 0 ? restore_fd : STDOUT_FILENO;
  int stall_ms = RESTORE_STALL_MS;
  int budget_ms = RESTORE_WAIT_MS;
  if (!write_within(fd, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1, &stall_ms)) {
    ::tcflush(STDOUT_FILENO, TCOFLUSH);
    write_within(fd, RESTORE_SEQUENCE, sizeof RESTORE_SEQUENCE - 1, &budget_ms);
  }
  release_stderr(&budget_ms);
  const size_t size = held_size;
  held_size = 0;
  write_within(fd, held_output, size, &budget_ms);
}

void enter_terminal() {
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_modes);
  write_all(STDOUT_FILENO, ENTER_SEQUENCE, sizeof ENTER_SEQUENCE - 1);
  terminal_active = 1;
}

void wake() {
  if (wake_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
  }
}

// The parent of a process, from /proc (async-signal-safe: open, read, close only); 0 unknown.
pid_t parent_of(pid_t pid) {
  char path[32] = "/proc/";
  size_t at = 6;
  char digits[16];
  size_t count = 0;
  for (auto n = static_cast<unsigned long>(pid); n > 0 && count < sizeof digits; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0) {
    path[at++] = digits[--count];
  }
  for (const char* tail = "/stat"; *tail != '\0'; ++tail) {
    path[at++] = *tail;
  }
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  char stat[512];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) {
    return 0;
  }
  // "pid (name) state ppid ...": the name may hold anything, so from its last ')'.
  ssize_t i = got - 1;
  while (i > 0 && stat[i] != ')') {
    --i;
  }
  i += 4;  // ") S "
  long parent = 0;
  for (; i < got && stat[i] >= '0' && stat[i] <= '9'; ++i) {
    parent = parent * 10 + (stat[i] - '0');
  }
  return static_cast<pid_t>(parent);
}

// Whether our process group is orphaned: no shell of this session waits to take the terminal
// back (the program started by ssh -t or xterm -e, or under setsid). The kernel ignores
// SIGTSTP there rather than stop a group nobody could continue; so do we. Follows the chain
// of parents in our group to the first outside it, which must be in our session. Async-signal-
// safe.
bool process_group_orphaned() {
  const pid_t group = ::getpgrp();
  const pid_t session = ::getsid(0);
  pid_t parent = ::getppid();
  for (int depth = 0; depth < 64; ++depth) {
    if (parent <= 0) {
      return true;
    }
    const pid_t parent_group = ::getpgid(parent);
    if (parent_group < 0) {
      return true;
    }
    if (parent_group != group) {
      return ::getsid(parent) != session;
    }
    parent = parent_of(parent);
  }
  return false;
}

void on_other_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    resize_pending = 1;
  } else if (sig == SIGTSTP) {
    // Suspended: the shell gets its terminal back as it was; on return the picture comes back.
    if (process_group_orphaned()) {
      // Nobody could continue us: the stop is ignored, as the kernel's own would be.
    } else if (terminal_active != 0) {
      leave_terminal();
      ::kill(::getpid(), SIGSTOP);
      enter_terminal();
      redraw_pending = 1;
    } else {
      ::kill(::getpid(), SIGSTOP);
    }
  } else if (sig == SIGCONT && terminal_active != 0) {
    // Continued after a stop we did not see: the shell may have reset the modes.
    enter_terminal();
    redraw_pending = 1;
  }
  wake();
  errno = saved_errno;
}

void install_signal_handlers() {
  // A signal, abort() or a sanitizer's report: the shell's terminal back, the held messages
  // (a sanitizer's report among them) shown, then the process ends as that cause ends it.
  ending::install(restore_terminal_at_once, ending::Requests::end_at_once);
  size_t slot = 0;
  for (int sig : OTHER_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = on_other_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, &previous_actions[slot++]);
  }
}

void remove_signal_handlers() {
  ending::remove();
  size_t slot = 0;
  for (int sig : OTHER_SIGNALS) {
    ::sigaction(sig, &previous_actions[slot++], nullptr);
  }
}

void restore_at_exit() {
  restore_terminal();
}

// The renderer for this terminal: colours as it says it shows them, cells as the user chose
// (SPHERATRON_COLORS, SPHERATRON_CELLS). A setting that names nothing known is reported (after
// the picture, with the rest of stderr) and the usual choice made.
// The terminal shows UTF-8: the locale's character set, as the C library reads LC_ALL,
// LC_CTYPE and LANG.
bool locale_is_utf8() {
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return false;  // a locale that is not installed: nothing known, ASCII is safe
  }
  const char* codeset = ::nl_langinfo(CODESET);
  const bool utf8 = codeset != nullptr &&
                    (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

term::FrameRenderer make_renderer(const char* term, bool utf8) {
  const char* colors = std::getenv("SPHERATRON_COLORS");
  if (colors != nullptr && *colors != '\0' && !term::color_depth_from_name(colors)) {
    std::fprintf(stderr, "spheratron: SPHERATRON_COLORS=%s is not truecolor, 256 or 16; ignored\n",
                 cli::printable(colors).c_str());
  }
  term::CellKind kind = term::DEFAULT_CELL_KIND;
  if (const char* cells = std::getenv("SPHERATRON_CELLS"); cells != nullptr && *cells != '\0') {
    if (const auto named = term::cell_kind_from_name(cells)) {
      kind = *named;
    } else {
      std::fprintf(
          stderr,
          "spheratron: SPHERATRON_CELLS=%s is not lines, half, quadrant, sextant or braille; "
          "using %s\n",
          cli::printable(cells).c_str(), term::cell_kind_name(kind));
    }
  }
  term::FrameRenderer renderer(term::color_depth_for(term, std::getenv("COLORTERM"), colors), kind);
  renderer.set_ascii_only(!utf8);
  renderer.set_linux_console(term != nullptr && std::strcmp(term, "linux") == 0);
  return renderer;
}

class TerminalFrontend final : public PacedFrontend {
 public:
  TerminalFrontend() : PacedFrontend(PRESENT_INTERVAL_NS) {}
  void write_stdout(const char* data, size_t size) override;

 private:
  bool open() override;
  void read_input() override;
  void wait_for_input(int timeout_ms) override;
  bool present(const ScreenView& view) override;
  void close_device() override;
  std::optional<int64_t> input_deadline_ns() override;

  void handle(const std::vector<term::TerminalInput>& inputs);
  void take_screenshot();
  void show_speed();
  void set_notice(const std::string& text);
  void suspend();
  void note_pace(const char* what);
  [[noreturn]] void interrupt();
  [[noreturn]] void hang_up();
  void query_size();
  bool link_backed_up(int64_t now);
  void take_last_answers();

  term::FrameRenderer renderer_;
  term::KeyParser parser_;
  std::vector<term::TerminalInput> inputs_;
  std::string frame_;
  int64_t last_byte_ns_ = 0;
  int rows_ = FALLBACK_ROWS;
  int columns_ = FALLBACK_COLUMNS;
  std::string notice_;  // shown on the terminal's last row until notice_until_ns_
  int64_t notice_until_ns_ = 0;
  term::OutputQueue output_;
  bool picture_missed_ = false;    // a picture came while the last was still on its way
  size_t last_picture_bytes_ = 0;  // the last picture's bytes: about what may wait on the link
  bool in_paste_ = false;
  size_t paste_keys_ = 0;
  bool paste_cut_ = false;       // the paste reached a line break or PASTE_MAX_KEYS: the rest goes
  int pace_log_ = -1;            // SPHERATRON_PACE_LOG: where each key's real and emulated time go
  bool pace_after_key_ = false;  // the next input read notes the times again
  int64_t real_origin_ns_ = 0;
};

bool TerminalFrontend::open() {
  if (!terminal_missing().empty()) {
    return false;
  }
  const char* term = std::getenv("TERM");
  if (::tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    return false;
  }
  if (::pipe(wake_pipe) != 0) {
    return false;
  }
  for (int fd : wake_pipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  // Raw mode: bytes as typed, no echo, no signals from the keyboard (Ctrl+C and Ctrl+Z are
  // keys here), no flow control, output untouched.
  raw_modes = saved_modes;
  raw_modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF);
  raw_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_modes.c_cflag |= CS8;
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;

  if (::isatty(STDERR_FILENO) != 0) {
    std::FILE* capture = std::tmpfile();
    if (capture != nullptr) {
      captured_stderr = ::dup(::fileno(capture));
      std::fclose(capture);
      saved_stderr = ::dup(STDERR_FILENO);
      if (captured_stderr >= 0 && saved_stderr >= 0) {
        std::fflush(stderr);
        ::dup2(captured_stderr, STDERR_FILENO);
      } else {
        release_stderr();
      }
    }
  }
  // The locale is read before the sound's thread starts: setlocale is for one thread alone.
  const bool utf8 = locale_is_utf8();
  // After stderr is captured, so that what the sound says waits for the shell too. The sound's
  // opener runs on with every signal blocked and installs no handler (SDL's audio is started
  // without its events), so ours, installed below, are the ones in force.
  start_pacing();
  real_origin_ns_ = monotonic_ns();
  renderer_ = make_renderer(term, utf8);
  // Pictures go out through a descriptor of their own that never blocks, so that the flags of the
  // shell's standard output stay as they were; where the terminal has no name, standard output
  // itself, blocking.
  int picture_fd = -1;
  if (const char* name = ::ttyname(STDOUT_FILENO); name != nullptr) {
    picture_fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (picture_fd < 0) {
    picture_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  output_.open(picture_fd);
  restore_fd = -1;
  if (picture_fd >= 0 && (::fcntl(picture_fd, F_GETFL) & O_NONBLOCK) != 0) {
    restore_fd = picture_fd;
  }
  picture_missed_ = false;
  in_paste_ = false;
  if (const char* log = std::getenv("SPHERATRON_PACE_LOG"); log != nullptr && *log != '\0') {
    pace_log_ = ::open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  install_signal_handlers();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
    at_exit_registered = true;
  }
  enter_terminal();
  // Whether the terminal answers: until it does, pictures go as the link takes them.
  output_.probe(monotonic_ns());
  query_size();
  if (renderer_.ascii_only()) {
    // Said once: the picture is coarser than it could be, and the user may not know why.
    set_notice("no UTF-8 in the locale (LANG, LC_ALL): drawn with ASCII only");
  }
  begin();
  return true;
}

void TerminalFrontend::close_device() {
  restore_fd = -1;
  take_last_answers();
  output_.close();
  restore_terminal();
  if (pace_log_ >= 0) {
    ::close(pace_log_);
    pace_log_ = -1;
  }
  remove_signal_handlers();
  for (int& fd : wake_pipe) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
}

void TerminalFrontend::take_last_answers() {
  const int64_t until = monotonic_ns() + LAST_ANSWERS_NS;
  std::vector<term::TerminalInput> inputs;
  while (output_.paced() && output_.unanswered() > 0) {
    const int64_t now = monotonic_ns();
    if (now >= until) {
      break;
    }
    output_.flush(now);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>((until - now) / 1'000'000) + 1) <= 0) {
      break;
    }
    char chunk[READ_CHUNK_BYTES];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    inputs.clear();
    parser_.feed(chunk, static_cast<size_t>(got), inputs);
    for (const term::TerminalInput& input : inputs) {
      if (input.kind == term::InputKind::device_reply) {
        output_.answered(monotonic_ns());
      }
    }
  }
}

void TerminalFrontend::query_size() {
  winsize size{};
  int columns = FALLBACK_COLUMNS;
  int rows = FALLBACK_ROWS;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  const bool clamped = columns > MAX_COLUMNS || rows > MAX_ROWS;
  const int reported_columns = columns;
  const int reported_rows = rows;
  columns = std::min(columns, MAX_COLUMNS);
  rows = std::min(rows, MAX_ROWS);
  renderer_.resize(columns, rows);
  rows_ = rows;
  columns_ = columns;
  redraw();
  if (clamped) {
    set_notice("the terminal says " + std::to_string(reported_columns) + " x " +
               std::to_string(reported_rows) + " cells: drawn on " + std::to_string(columns) +
               " x " + std::to_string(rows));
  }
}

void TerminalFrontend::interrupt() {
  // Ctrl+Break ended a DOS program at once. Here the program ends as Ctrl+C ends any terminal
  // program: killed by SIGINT, so that the shell reports 130 and a calling script stops too.
  shut_down();
  flush_standard_output();
  ending::die_by_signal(SIGINT);
}

void TerminalFrontend::hang_up() {
  shut_down();
  ending::die_by_signal(SIGHUP);
}

// For the pace test (SPHERATRON_PACE_LOG): when each key came, and the next input read after it,
// in real time and on the emulated clock since start.
void TerminalFrontend::note_pace(const char* what) {
  if (pace_log_ < 0) {
    return;
  }
  char line[96];
  const int length =
      std::snprintf(line, sizeof line, "%s real_ms %lld emulated_ms %lld\n", what,
                    static_cast<long long>((monotonic_ns() - real_origin_ns_) / 1000000),
                    static_cast<long long>(pacer().now_ns() / 1000000));
  if (length > 0) {
    write_all(pace_log_, line, static_cast<size_t>(length));
  }
}

void TerminalFrontend::handle(const std::vector<term::TerminalInput>& inputs) {
  for (const term::TerminalInput& input : inputs) {
    switch (input.kind) {
      case term::InputKind::key:
        if (in_paste_) {
          // Pasted text is typed into the line, cut at its first line break: a paste never
          // answers a prompt by itself, nor several prompts at once.
          const uint8_t ch = input.key.ascii;
          if (ch == '\r' || ch == '\n') {
            paste_cut_ = true;
          }
          if (paste_cut_ || ch == 0 || ch < 0x20 || paste_keys_ >= PASTE_MAX_KEYS) {
            if (paste_keys_ >= PASTE_MAX_KEYS) {
              paste_cut_ = true;
            }
            break;
          }
          ++paste_keys_;
        }
        push_key(input.key);
        if (pace_log_ >= 0) {
          char what[32];
          std::snprintf(what, sizeof what, "key %02x:%02x", input.key.ascii, input.key.scan);
          note_pace(what);
        }
        pace_after_key_ = pace_log_ >= 0;
        break;
      case term::InputKind::interrupt:
        interrupt();  // does not return; the break keeps a later change from falling through
        break;
      case term::InputKind::slower:
        pacer().slower();
        show_speed();
        break;
      case term::InputKind::faster:
        pacer().faster();
        show_speed();
        break;
      case term::InputKind::screenshot:
        take_screenshot();
        break;
      case term::InputKind::suspend:
        suspend();
        break;
      case term::InputKind::paste_start:
        in_paste_ = true;
        paste_keys_ = 0;
        paste_cut_ = false;
        break;
      case term::InputKind::paste_end:
        in_paste_ = false;
        break;
      case term::InputKind::device_reply:
        output_.answered(monotonic_ns());
        break;
    }
  }
}

// Ctrl+Z: as the terminal's own suspend character does in other programs, SIGTSTP to the whole
// foreground job (a script that started the program stops with it, and the shell sees the job
// stopped). The handler of SIGTSTP gives the shell its terminal back and takes it again on fg.
// Where no shell could (an orphaned process group), nothing stops, and the last row says why.
void TerminalFrontend::suspend() {
  if (process_group_orphaned()) {
    set_notice("Ctrl+Z: no shell to return to");
    return;
  }
  ::kill(0, SIGTSTP);
}

void TerminalFrontend::read_input() {
  // What the signal handlers noted: a new size, or a screen of unknown content after a suspend.
  if (resize_pending != 0) {
    resize_pending = 0;
    query_size();
  }
  if (redraw_pending != 0) {
    redraw_pending = 0;
    // What was on its way belongs to a screen that is gone.
    output_.discard();
    picture_missed_ = false;
    renderer_.invalidate();
    redraw();
    // The machine stood still while stopped: that time is not the program's to catch up.
    pacer().resume_after_wait();
  }
  if (output_.busy()) {
    output_.flush(monotonic_ns());
  }
  if (picture_missed_ && !output_.busy() && !link_backed_up(monotonic_ns())) {
    // The link has taken the last picture: the newest goes next.
    picture_missed_ = false;
    redraw();
  }
  const int64_t now = monotonic_ns();
  if (!notice_.empty() && now >= notice_until_ns_) {
    // The picture takes its last row back.
    notice_.clear();
    redraw();
  }
  if (pace_after_key_) {
    // Once the program has taken the key: the emulated clock as the program goes on from it.
    pace_after_key_ = false;
    note_pace("after");
  }
  inputs_.clear();
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      break;
    }
    char chunk[READ_CHUNK_BYTES];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      hang_up();  // the terminal has gone
    }
    parser_.feed(chunk, static_cast<size_t>(got), inputs_);
    last_byte_ns_ = now;
  }
  if (parser_.pending() && now - last_byte_ns_ >= ESC_TIMEOUT_NS) {
    parser_.timeout(inputs_);
  }
  handle(inputs_);
}

std::optional<int64_t> TerminalFrontend::input_deadline_ns() {
  std::optional<int64_t> deadline;
  if (parser_.pending()) {
    deadline = last_byte_ns_ + ESC_TIMEOUT_NS;
  }
  if (!notice_.empty()) {
    deadline = std::min(deadline.value_or(notice_until_ns_), notice_until_ns_);
  }
  return deadline;
}

// Whether a new picture would wait behind more than about one picture's bytes: the queue's own
// (what the terminal's answers let out of it, see terminal_output.h), or those the terminal
// device still holds, where it counts them (a serial line; a pseudo-terminal always says none).
bool TerminalFrontend::link_backed_up(int64_t now) {
  output_.give_up_after(REPLY_PATIENCE_NS, now);
  if (!output_.flush(now)) {
    return true;
  }
  int queued = 0;
  return output_.fd() >= 0 && ::ioctl(output_.fd(), TIOCOUTQ, &queued) == 0 && queued > 0 &&
         static_cast<size_t>(queued) >= std::max<size_t>(last_picture_bytes_, 1);
}

bool TerminalFrontend::present(const ScreenView& view) {
  // Text screens (the menu, a prompt) go as soon as the program's own queue is out, ahead of
  // pictures that wait for the link: a key's answer is seen within about a frame.
  const int64_t now = monotonic_ns();
  const bool picture = term::layout_for(view, renderer_.columns(), renderer_.rows()).kind ==
                       term::Layout::Kind::graphics;
  if (picture && link_backed_up(now)) {
    // The last picture is still on its way: this one is dropped, and the one due when the link
    // is free goes instead (the screen's changes meanwhile are kept for it).
    picture_missed_ = true;
    return true;
  }
  if (!picture && !output_.flush(now) && output_.cut()) {
    // What the text screen overtakes never reaches the terminal: it is drawn afresh.
    renderer_.invalidate();
  }
  frame_.clear();
  // Every frame takes what changed since the last, so the renderer looks only at that.
  const ScreenDamage damage = take_screen_damage();
  renderer_.set_notice(notice_);
  renderer_.render(view, frame_, &damage);
  if (frame_.empty()) {
    return true;
  }
  if (picture) {
    last_picture_bytes_ = frame_.size();
  }
  output_.push(frame_, now);
  return true;
}

void TerminalFrontend::set_notice(const std::string& text) {
  // Only printable ASCII reaches the terminal, whatever the text holds.
  notice_ = cli::printable(text);
  notice_until_ns_ = monotonic_ns() + NOTICE_NS;
  redraw();
}

void TerminalFrontend::show_speed() {
  const double factor = pacer().speed_factor();
  char text[96];
  if (factor >= 1.0) {
    std::snprintf(text, sizeof text, "speed %gx (Ctrl+F11 slower, Ctrl+F12 faster)", factor);
  } else {
    std::snprintf(text, sizeof text, "speed 1/%gx (Ctrl+F11 slower, Ctrl+F12 faster)",
                  1.0 / factor);
  }
  set_notice(text);
}

void TerminalFrontend::take_screenshot() {
  std::string error;
  const std::optional<std::string> path = save_screenshot(&error);
  set_notice(path ? "screenshot saved to " + *path : "no screenshot: " + error);
}

void TerminalFrontend::wait_for_input(int timeout_ms) {
  // Signals wake the wait through the pipe.
  // A picture on its way wakes the wait when the link takes more (or, where the terminal
  // answers, when it answers).
  pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                   {wake_pipe[0], POLLIN, 0},
                   {output_.fd(), static_cast<short>(output_.waits_for_room() ? POLLOUT : 0), 0}};
  const nfds_t count = output_.waits_for_room() && output_.fd() >= 0 ? 3 : 2;
  if (::poll(fds, count, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) {
    char drain[64];
    while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
}

void TerminalFrontend::write_stdout(const char* data, size_t size) {
  if (terminal_active == 0) {
    write_all(STDOUT_FILENO, data, size);
    return;
  }
  const size_t room = HELD_OUTPUT_BYTES - held_size;
  const size_t taken = std::min(size, room);
  std::memcpy(held_output + held_size, data, taken);
  held_size = held_size + taken;
  if (taken < size) {
    // More than the picture's lifetime ever holds: what does not fit goes out at once rather
    // than being lost.
    write_all(STDOUT_FILENO, data + taken, size - taken);
  }
}

TerminalFrontend the_terminal;

}  // namespace

bool start_terminal_frontend() {
  return the_terminal.start();
}

std::string_view terminal_missing() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    return TERMINAL_NOT_A_TERMINAL;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    return "TERM is not set (the terminal's kind is unknown: nothing known to draw with)";
  }
  if (std::strcmp(term, "dumb") == 0) {
    return "TERM is dumb (no cursor addressing: nothing to draw on)";
  }
  return {};
}

}  // namespace vpc
