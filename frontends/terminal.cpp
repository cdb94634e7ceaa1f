// The terminal front-end: the virtual PC in a text terminal, for machines without a display. The
// screen goes to the alternate screen (terminal_render), the keyboard comes from raw mode
// (terminal_keys), the pace and the speaker are the window's. The terminal is restored on every
// way out, signals included, and what the program printed shows in the shell afterwards.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontends/frontends.h"
#include "frontends/terminal_keys.h"
#include "frontends/terminal_render.h"
#include "platform/machine.h"
#include "platform/pace.h"
#if defined(SPHERATRON_HAVE_WINDOW)
#include "frontends/audio.h"
#include "frontends/frontend_settings.h"
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace vpc {

namespace {

constexpr int REFRESH_HZ = 60;
constexpr int64_t PRESENT_INTERVAL_NS = 1'000'000'000 / REFRESH_HZ;
// While the program runs between key tests, the terminal is read no more often than this.
constexpr int64_t INPUT_POLL_INTERVAL_NS = 4'000'000;
constexpr int64_t ESC_TIMEOUT_NS = int64_t{term::ESC_TIMEOUT_MS} * 1'000'000;
// A terminal that reports no size is taken as the classic one.
constexpr int FALLBACK_COLUMNS = 80;
constexpr int FALLBACK_ROWS = 24;
// Standard output of the program, held while the picture is up ("bye!!\n" and the like).
constexpr size_t HELD_OUTPUT_BYTES = 64 * 1024;
constexpr size_t READ_CHUNK_BYTES = 256;

// Alternate screen, no automatic margins (the last cell of a row is written without a scroll),
// cursor hidden.
constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// Ends a frame cut short, default colours, cursor shown, margins back, main screen back.
constexpr char RESTORE_SEQUENCE[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Signals that end the process: the terminal is restored, then the signal does what it does by
// default (the shell sees the conventional status, a crash still leaves its core).
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                  SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGPIPE};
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
struct sigaction previous_actions[std::size(ENDING_SIGNALS) + std::size(OTHER_SIGNALS)];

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

// The program's stderr while the picture is up goes to a file, shown after the restore: a
// message written into the alternate screen would garble the picture and vanish with it.
void release_stderr() {
  if (saved_stderr < 0) {
    return;
  }
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  saved_stderr = -1;
  if (captured_stderr >= 0) {
    char chunk[512];
    if (::lseek(captured_stderr, 0, SEEK_SET) == 0) {
      for (;;) {
        const ssize_t got = ::read(captured_stderr, chunk, sizeof chunk);
        if (got <= 0) {
          break;
        }
        write_all(STDERR_FILENO, chunk, static_cast<size_t>(got));
      }
    }
    ::close(captured_stderr);
    captured_stderr = -1;
  }
}

// The shell's screen and modes back. Async-signal-safe, as is all that follows here: only
// write, tcsetattr, dup2, lseek, read and close.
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

void on_ending_signal(int sig) {
  restore_terminal();
  ::signal(sig, SIG_DFL);
  // Blocked until the handler returns; then the default action ends the process. A crash signal
  // comes back by itself when the faulting instruction runs again.
  ::raise(sig);
}

void on_other_signal(int sig) {
  const int saved_errno = errno;
  if (sig == SIGWINCH) {
    resize_pending = 1;
  } else if (sig == SIGTSTP) {
    // Suspended: the shell gets its terminal back as it was; on return the picture comes back.
    if (terminal_active != 0) {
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
  size_t slot = 0;
  for (int sig : ENDING_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, &previous_actions[slot++]);
  }
  for (int sig : OTHER_SIGNALS) {
    struct sigaction action {};
    action.sa_handler = on_other_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(sig, &action, &previous_actions[slot++]);
  }
}

void remove_signal_handlers() {
  size_t slot = 0;
  for (int sig : ENDING_SIGNALS) {
    ::sigaction(sig, &previous_actions[slot++], nullptr);
  }
  for (int sig : OTHER_SIGNALS) {
    ::sigaction(sig, &previous_actions[slot++], nullptr);
  }
}

void restore_at_exit() {
  restore_terminal();
}

int64_t monotonic_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The renderer for this terminal: colours as it says it shows them, cells as the user chose
// (SPHERATRON_COLORS, SPHERATRON_CELLS). A setting that names nothing known is reported (after
// the picture, with the rest of stderr) and the usual choice made.
term::FrameRenderer make_renderer(const char* term) {
  const char* colors = std::getenv("SPHERATRON_COLORS");
  if (colors != nullptr && *colors != '\0' && !term::color_depth_from_name(colors)) {
    std::fprintf(stderr, "spheratron: SPHERATRON_COLORS=%s is not truecolor, 256 or 16; ignored\n",
                 colors);
  }
  term::CellKind kind = term::DEFAULT_CELL_KIND;
  if (const char* cells = std::getenv("SPHERATRON_CELLS"); cells != nullptr && *cells != '\0') {
    if (const auto named = term::cell_kind_from_name(cells)) {
      kind = *named;
    } else {
      std::fprintf(stderr,
                   "spheratron: SPHERATRON_CELLS=%s is not half, quadrant, sextant or braille; "
                   "using %s\n",
                   cells, term::cell_kind_name(kind));
    }
  }
  return term::FrameRenderer(term::color_depth_for(term, std::getenv("COLORTERM"), colors), kind);
}

class TerminalFrontend final : public Frontend {
 public:
  bool open();

  void wait_for_key() override;
  void poll_keys() override;
  void on_operation(Op op, uint32_t units) override;
  void write_stdout(const char* data, size_t size) override;
  void on_exit(int status) override;

 private:
  void close();
  void read_input();
  void handle(const std::vector<term::TerminalInput>& inputs);
  [[noreturn]] void interrupt();
  [[noreturn]] void hang_up();
  void query_size();
  bool picture_pending();
  void present_if_due();

  term::FrameRenderer renderer_;
  term::KeyParser parser_;
  std::vector<term::TerminalInput> inputs_;
  std::string frame_;
  uint64_t shown_generation_ = 0;
  bool dirty_ = true;  // the terminal needs drawing whatever the screen did
  int64_t last_present_ns_ = 0;
  int64_t last_poll_ns_ = 0;
  int64_t last_byte_ns_ = 0;
  std::unique_ptr<Pacer> pacer_;
#if defined(SPHERATRON_HAVE_WINDOW)
  std::unique_ptr<SpeakerAudio> audio_;
#endif
};

bool TerminalFrontend::open() {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    return false;  // no cursor addressing: nothing to draw on
  }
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
  pacer_ = std::make_unique<Pacer>();
  pacer_->set_speed_step(frontend_settings().speed_step);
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
#if defined(SPHERATRON_HAVE_WINDOW)
  // Before the handlers go in, so that ours are the ones in force whatever the sound library
  // installs; after stderr is captured, so that its complaints wait for the shell too.
  if (!frontend_settings().mute) {
    audio_ = SpeakerAudio::open();
  }
  if (audio_) {
    audio_->listen(*pacer_);
  }
#endif
  renderer_ = make_renderer(term);
  install_signal_handlers();
  static bool at_exit_registered = false;
  if (!at_exit_registered) {
    std::atexit(restore_at_exit);
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer's report ends the process without a signal.
    __sanitizer_set_death_callback(restore_at_exit);
#endif
    at_exit_registered = true;
  }
  enter_terminal();
  query_size();
  // Opening the terminal and the sound device is not the program's time.
  pacer_->resume_after_wait();
  return true;
}

void TerminalFrontend::close() {
#if defined(SPHERATRON_HAVE_WINDOW)
  audio_.reset();
#endif
  restore_terminal();
  remove_signal_handlers();
  for (int& fd : wake_pipe) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  set_frontend(nullptr);
}

void TerminalFrontend::query_size() {
  winsize size{};
  int columns = FALLBACK_COLUMNS;
  int rows = FALLBACK_ROWS;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  renderer_.resize(columns, rows);
  dirty_ = true;
}

void TerminalFrontend::interrupt() {
  // Ctrl+Break ended a DOS program at once. Here the program ends as Ctrl+C ends any terminal
  // program: killed by SIGINT, so that the shell reports 130 and a calling script stops too.
  close();
  std::fflush(stdout);
  ::signal(SIGINT, SIG_DFL);
  ::raise(SIGINT);
  std::_Exit(128 + SIGINT);
}

void TerminalFrontend::hang_up() {
  close();
  ::signal(SIGHUP, SIG_DFL);
  ::raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

void TerminalFrontend::handle(const std::vector<term::TerminalInput>& inputs) {
  for (const term::TerminalInput& input : inputs) {
    switch (input.kind) {
      case term::InputKind::key:
        push_key(input.key);
        break;
      case term::InputKind::interrupt:
        interrupt();
      case term::InputKind::slower:
        pacer_->slower();
        break;
      case term::InputKind::faster:
        pacer_->faster();
        break;
    }
  }
}

void TerminalFrontend::read_input() {
  const int64_t now = monotonic_ns();
  last_poll_ns_ = now;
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

bool TerminalFrontend::picture_pending() {
  if (resize_pending != 0 || redraw_pending != 0) {
    return true;
  }
  return dirty_ || screen_view().generation != shown_generation_;
}

void TerminalFrontend::present_if_due() {
  if (resize_pending != 0) {
    resize_pending = 0;
    query_size();
  }
  if (redraw_pending != 0) {
    redraw_pending = 0;
    renderer_.invalidate();
    dirty_ = true;
  }
  const int64_t now = monotonic_ns();
  if (now - last_present_ns_ < PRESENT_INTERVAL_NS) {
    return;
  }
  const ScreenView view = screen_view();
  if (!dirty_ && view.generation == shown_generation_) {
    return;
  }
  frame_.clear();
  // Every frame takes what changed since the last, so the renderer looks only at that.
  const ScreenDamage damage = take_screen_damage();
  renderer_.render(view, frame_, &damage);
  write_all(STDOUT_FILENO, frame_.data(), frame_.size());
  shown_generation_ = view.generation;
  dirty_ = false;
  last_present_ns_ = now;
}

void TerminalFrontend::wait_for_key() {
  while (keyboard_empty()) {
    read_input();
    if (!keyboard_empty()) {
      break;
    }
    present_if_due();
    // Wake for the next due picture or the end of a lone Esc's pause, else only for input and
    // signals.
    int timeout_ms = -1;
    const int64_t now = monotonic_ns();
    if (picture_pending()) {
      const int64_t wait_ns = last_present_ns_ + PRESENT_INTERVAL_NS - now;
      timeout_ms = static_cast<int>(std::clamp<int64_t>(wait_ns / 1'000'000 + 1, 1, 100));
    }
    if (parser_.pending()) {
      const int64_t wait_ns = last_byte_ns_ + ESC_TIMEOUT_NS - now;
      const int esc_ms = static_cast<int>(std::clamp<int64_t>(wait_ns / 1'000'000 + 1, 1, 100));
      timeout_ms = timeout_ms < 0 ? esc_ms : std::min(timeout_ms, esc_ms);
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, timeout_ms) > 0 && (fds[1].revents & POLLIN) != 0) {
      char drain[64];
      while (::read(wake_pipe[0], drain, sizeof drain) > 0) {
      }
    }
  }
  pacer_->resume_after_wait();
}

void TerminalFrontend::poll_keys() {
  read_input();
}

void TerminalFrontend::on_operation(Op op, uint32_t units) {
  pacer_->on_operation(op, units);
  if (monotonic_ns() - last_poll_ns_ >= INPUT_POLL_INTERVAL_NS) {
    read_input();
  }
  present_if_due();
  pacer_->pace();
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

void TerminalFrontend::on_exit(int /*status*/) {
  close();
}

TerminalFrontend& the_terminal() {
  static TerminalFrontend terminal;
  return terminal;
}

}  // namespace

bool start_terminal_frontend() {
  TerminalFrontend& terminal = the_terminal();
  if (!terminal.open()) {
    return false;
  }
  set_frontend(&terminal);
  return true;
}

}  // namespace vpc
