// The web front-end: the page's canvas as the virtual PC's monitor, the page's key events as its
// keyboard, the speaker on Web Audio (frontends/speaker/web_audio_device.cpp), at the pace of a
// period machine on the browser's clock, through the paced base that the window and the terminal
// share. A shared link's key script is typed as the headless runner types it, on the emulated
// clock.
#include "frontends/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontends/pace/pace.h"
#include "frontends/shared/key_script.h"
#include "frontends/shared/paced_frontend.h"
#include "platform/cpu.h"
#include "platform/cursor.h"
#include "platform/font.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/screen.h"

// The page's side (library.js).
extern "C" {
double web_now_ms();
void web_wait(int timeout_ms);
// The picture (width x height, RGBA), of which the rectangle at (x, y) is to be drawn anew.
void web_present(const uint8_t* rgba, int width, int height, int x, int y, int w, int h);
int web_take_key(char* name, int name_size, int* info);
void web_key_taken(double emulated_ms);
int web_take_speed_change();
// The user stepped the speed (faster: 1, slower: 0) at this time of the emulated clock.
void web_speed_taken(int faster, double emulated_ms);
int web_take_screenshot();
int web_take_share();
void web_share(double emulated_ms);
void web_save_screenshot(const uint8_t* rgba, int width, int height);
void web_cursor(int on, int x, int y, int w, int h, uint32_t rgb, double half_period_ms);
void web_screen_text(const char* text, size_t size);
void web_reading(int on);
void web_help(int screen);
size_t web_link_script_size();
void web_link_script(char* text, size_t size);
void web_link_broken(const char* why, size_t size);
void web_link_key_typed(double emulated_ms, int last);
int web_hold_at_link_end();
int web_link_held();
void web_show_speed(double factor);
int web_take_run_again();
void web_stdout(const char* data, size_t size);
void web_ended();
}

namespace vpc::web {

namespace {

// Pictures per second at most: the animation changes the screen at every sweep.
constexpr int64_t PRESENT_INTERVAL_NS = 1'000'000'000 / 30;
// While the program computes without sleeping (starting up, or the host fell behind), the page
// still gets its event loop back at least this often, about once a display frame, so that it
// stays responsive (a slow phone's tasks stay short enough not to hold up a tap).
constexpr int64_t YIELD_INTERVAL_NS = 16'000'000;
// A waiting program with nothing due looks again at least this often (a run-again click).
constexpr int IDLE_WAIT_MS = 250;
// The unit in which counted loop passes read as host time; calibration turns them into emulated
// time, so only its being fixed matters.
constexpr int64_t NS_PER_COUNTED_PASS = 1;
constexpr int KEY_NAME_BYTES = 16;
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CTRL = 2;
constexpr int MOD_ALT = 4;
constexpr double NS_PER_MS = 1e6;
// The characters of the screen's text that a screen reader is given as they are; others read as
// blanks (the box drawing and the PC's own letters).
constexpr uint8_t FIRST_PLAIN_CHAR = 32;
constexpr uint8_t LAST_PLAIN_CHAR = 126;

uint8_t* put_rgba(uint8_t* out, uint32_t rgb) {
  out[0] = static_cast<uint8_t>(rgb >> 16);
  out[1] = static_cast<uint8_t>(rgb >> 8);
  out[2] = static_cast<uint8_t>(rgb);
  out[3] = 0xFF;
  return out + 4;
}

int64_t real_now_ns() {
  return static_cast<int64_t>(web_now_ms() * 1.0e6);
}

// The browser's clock for real time. A browser has no thread CPU clock, and its clock is
// coarsened to 100 microseconds, far coarser than a tone's busy loop (a few microseconds on
// the host); the program's computing is therefore measured in the passes of its busy loops,
// which calibrate_host (timing that same loop) turns into emulated time exactly like a CPU
// clock. The program's other arithmetic between two operations then reads as no time, as it
// mostly does on a native host, below the noise floor: the table's costs carry the sweep.
class WebHostClock final : public HostClock {
 public:
  int64_t real_ns() override { return real_now_ns(); }
  int64_t thread_cpu_ns() override {
    return static_cast<int64_t>(passes_run()) * NS_PER_COUNTED_PASS;
  }
  // Through Asyncify: the page has its event loop while the program sleeps.
  void sleep_ns(int64_t duration_ns) override {
    if (duration_ns <= 0) {
      return;
    }
    emscripten_sleep(static_cast<unsigned>(std::llround(static_cast<double>(duration_ns) / 1e6)));
    last_yield_ns = real_now_ns();
  }
  int64_t last_yield_ns = 0;
};

class WebFrontend final : public PacedFrontend {
 public:
  WebFrontend() : PacedFrontend(PRESENT_INTERVAL_NS) {}
  void write_stdout(const char* data, size_t size) override { web_stdout(data, size); }

  // A shared link's keys, typed from the start of the next run (nothing: the user's alone).
  void set_link(std::optional<key_script::Script> script);
  // The program tests the keyboard (reading: waits for a key); the link's next key comes if due.
  void link_key_test();
  void link_key_read();
  // While the program waits for a key, the emulated machine idles in real time.
  // The page's sound may rest through a silence only while the program waits for a key.
  void set_reading(bool reading) {
    reading_ = reading;
    web_reading(reading ? 1 : 0);
  }
  // The program has its key and goes on: a link's key came now, as the runner counts it.
  void link_key_read_done();
  // The program waits for a key (polling: tests the keyboard and goes on): the page's line of
  // help under the picture names the keys of the screen shown.
  void note_keyboard_use(bool polling);

 private:
  bool open() override;
  void read_input() override;
  void wait_for_input(int timeout_ms) override;
  bool present(const ScreenView& view) override;
  void close_device() override;
  std::optional<int64_t> input_deadline_ns() override;

  void take_page_keys();
  void show_cursor(const ScreenView& view);
  void show_text(const ScreenView& view);
  void save_screenshot();
  // The link's next key (or its end), and whether its time has come.
  key_script::ScriptDelay link_delay() const;
  bool link_due(bool reading);
  // Types the link's next key; false for one the page keeps for itself (a speed step), which
  // the program never gets.
  bool link_deliver();
  // One step of the turbo switch (faster or slower), shown in the bar; whether the speed changed.
  bool step_speed(bool faster);
  // The link's last wait is over: the page may hold the picture there, then the user types.
  void link_end();

  WebHostClock clock_;
  std::vector<uint32_t> rgb_;
  std::vector<uint8_t> rgba_;
  // What the page's canvas holds: a graphics picture of this size (else everything is drawn).
  bool shown_graphics_ = false;
  int shown_width_ = 0;
  int shown_height_ = 0;
  bool open_ = false;
  CursorMark shown_cursor_;
  std::string shown_text_;
  std::string text_;
  bool reading_ = false;
  // The link being typed: its next key and delay, the key tests since a key came, and when the
  // last one came on the emulated clock.
  std::optional<key_script::Script> link_;
  size_t link_next_ = 0;
  size_t link_next_delay_ = 0;
  uint64_t link_polls_ = 0;
  int64_t link_delivered_ns_ = 0;
  bool link_read_delivered_ = false;  // a key came while the program waited for one
  int help_screen_ = -1;              // what the page's help line was last told
};

// The screens the page's help line tells apart (library.js, page.js): a text screen (the menu or
// the entry, told apart by their text), a picture that waits for a key (the instructions), a
// picture that tests the keyboard and goes on (a run).
constexpr int HELP_TEXT_SCREEN = 0;
constexpr int HELP_WAITING_PICTURE = 1;
constexpr int HELP_RUN = 2;

// What the virtual PC sees of the page: the page's front-end, with the keyboard tests and reads
// told apart first, which a link's keys and the emulated time of the user's keys need.
class KeyboardWatch final : public Frontend {
 public:
  explicit KeyboardWatch(WebFrontend& page) : page_(page) {}
  void wait_for_key() override {
    page_.note_keyboard_use(false);
    page_.link_key_read();
    page_.set_reading(true);
    page_.wait_for_key();
    page_.set_reading(false);
    page_.link_key_read_done();
  }
  void poll_keys() override {
    page_.note_keyboard_use(true);
    page_.link_key_test();
    page_.poll_keys();
  }
  void on_operation(Op op, uint32_t units) override { page_.on_operation(op, units); }
  void on_busy_loop(int16_t passes) override { page_.on_busy_loop(passes); }
  void write_stdout(const char* data, size_t size) override { page_.write_stdout(data, size); }
  void on_exit(int status) override { page_.on_exit(status); }
  bool input_ended() override { return page_.input_ended(); }

 private:
  WebFrontend& page_;
};

bool WebFrontend::open() {
  start_pacing(clock_);
  web_show_speed(pacer().speed_factor());
  clock_.last_yield_ns = real_now_ns();
  shown_graphics_ = false;
  shown_cursor_ = {};
  shown_text_.clear();
  web_cursor(0, 0, 0, 0, 0, 0, 0);
  help_screen_ = -1;
  link_next_ = 0;
  link_next_delay_ = 0;
  link_polls_ = 0;
  link_delivered_ns_ = 0;
  open_ = true;
  begin();
  return true;
}

void WebFrontend::note_keyboard_use(bool polling) {
  const int screen =
      !screen_view().graphics ? HELP_TEXT_SCREEN : (polling ? HELP_RUN : HELP_WAITING_PICTURE);
  if (screen != help_screen_) {
    help_screen_ = screen;
    web_help(screen);
  }
}

void WebFrontend::set_link(std::optional<key_script::Script> script) {
  link_ = std::move(script);
}

key_script::ScriptDelay WebFrontend::link_delay() const {
  if (link_next_ >= link_->keys.size()) {
    return key_script::ScriptDelay{link_next_, link_->trailing_polls, link_->trailing_wait_ns};
  }
  if (link_next_delay_ < link_->delays.size() &&
      link_->delays[link_next_delay_].key == link_next_) {
    return link_->delays[link_next_delay_];
  }
  return key_script::ScriptDelay{link_next_, 1, 0};
}

// As the headless runner: a key test waits out both the polls and the time; a read only the time.
bool WebFrontend::link_due(bool reading) {
  const key_script::ScriptDelay delay = link_delay();
  return (reading || link_polls_ >= delay.polls) &&
         pacer().now_ns() >= link_delivered_ns_ + delay.wait_ns;
}

bool WebFrontend::link_deliver() {
  if (link_next_delay_ < link_->delays.size() &&
      link_->delays[link_next_delay_].key == link_next_) {
    ++link_next_delay_;
  }
  const KeyPress key = link_->keys[link_next_];
  ++link_next_;
  link_polls_ = 0;
  link_delivered_ns_ = pacer().now_ns();
  web_link_key_typed(static_cast<double>(link_delivered_ns_) / NS_PER_MS, 0);
  // As the runner plays a script and as the page's keyboard has them, the front-end's own keys
  // never reach the program: the speed steps are done here, at the moment the runner does them.
  // A link neither saves a file nor fills the screen unasked (the browser allows full screen only
  // on the user's gesture), so the screenshot key and full screen do nothing.
  switch (key_script::own_key(key)) {
    case key_script::OwnKey::none:
      push_key(key);
      return true;
    case key_script::OwnKey::slower:
      step_speed(false);
      return false;
    case key_script::OwnKey::faster:
      step_speed(true);
      return false;
    case key_script::OwnKey::screenshot:
    case key_script::OwnKey::full_screen:
      return false;
  }
  return false;
}

bool WebFrontend::step_speed(bool faster) {
  const int before = pacer().speed_step();
  if (faster) {
    pacer().faster();
  } else {
    pacer().slower();
  }
  web_show_speed(pacer().speed_factor());
  return pacer().speed_step() != before;
}

void WebFrontend::link_end() {
  web_link_key_typed(static_cast<double>(link_delivered_ns_) / NS_PER_MS, 1);
  link_.reset();
  if (web_hold_at_link_end() != 0) {
    // The picture of this very moment, held until the page lets the program go on.
    present(screen_view());
    while (web_link_held() != 0) {
      web_wait(IDLE_WAIT_MS);
    }
    pacer().resume_after_wait();
  }
}

void WebFrontend::link_key_read_done() {
  if (link_ && link_read_delivered_) {
    link_delivered_ns_ = pacer().now_ns();
  }
  link_read_delivered_ = false;
}

void WebFrontend::link_key_test() {
  if (!link_) {
    return;
  }
  ++link_polls_;
  if (!link_due(false)) {
    return;
  }
  if (link_next_ >= link_->keys.size()) {
    link_end();
    return;
  }
  link_deliver();
}

void WebFrontend::link_key_read() {
  // A wait not yet over is idled out in real time (read_input delivers the key then). A speed
  // step does not end the read: the key after it comes as soon as it is due, as in the runner.
  while (link_ && keyboard_empty() && link_due(true)) {
    if (link_next_ >= link_->keys.size()) {
      link_end();
      return;
    }
    if (link_deliver()) {
      link_read_delivered_ = true;
    }
  }
}

std::optional<int64_t> WebFrontend::input_deadline_ns() {
  if (!link_ || !reading_) {
    return std::nullopt;
  }
  const int64_t due_ns = link_delivered_ns_ + link_delay().wait_ns - pacer().now_ns();
  return monotonic_ns() + static_cast<int64_t>(static_cast<double>(std::max<int64_t>(due_ns, 0)) /
                                               pacer().speed_factor());
}

void WebFrontend::read_input() {
  if (reading_) {
    // The program waits for a key: the emulated machine idles in real time.
    pacer().resume_after_wait();
  }
  if (link_) {
    // The user's keys wait in the page until the link's are typed.
    if (reading_ && keyboard_empty()) {
      link_key_read();
    }
  } else {
    take_page_keys();
    // The user's speed steps, each noted as its key at this moment (a link to this moment types
    // it again). While a link is typed they wait in the page with the keys: a step in between
    // would change the link's timeline.
    for (int change = web_take_speed_change(); change != 0; change = web_take_speed_change()) {
      if (step_speed(change > 0)) {
        web_speed_taken(change > 0 ? 1 : 0, static_cast<double>(pacer().now_ns()) / NS_PER_MS);
      }
    }
  }
  while (web_take_screenshot() != 0) {
    save_screenshot();
  }
  // A link to this moment: the page closes its script with the time since the last key.
  if (web_take_share() != 0) {
    web_share(static_cast<double>(pacer().now_ns()) / NS_PER_MS);
  }
  if (real_now_ns() - clock_.last_yield_ns >= YIELD_INTERVAL_NS) {
    emscripten_sleep(0);
    clock_.last_yield_ns = real_now_ns();
  }
}

void WebFrontend::take_page_keys() {
  char name[KEY_NAME_BYTES];
  int info[2] = {0, 0};
  for (;;) {
    const int kind = web_take_key(name, KEY_NAME_BYTES, info);
    if (kind == 0) {
      break;
    }
    Modifiers mods;
    mods.shift = (info[1] & MOD_SHIFT) != 0;
    mods.ctrl = (info[1] & MOD_CTRL) != 0;
    mods.alt = (info[1] & MOD_ALT) != 0;
    std::optional<KeyPress> press;
    if (kind == 1) {
      if (std::optional<NamedKey> key = named_key_from_name(name)) {
        press = key_for_named(*key, mods);
      }
    } else if (info[0] > 0 && info[0] < 256) {
      press = key_for_char(static_cast<uint8_t>(info[0]), mods);
    }
    if (press) {
      push_key(*press);
      web_key_taken(static_cast<double>(pacer().now_ns()) / NS_PER_MS);
    }
  }
}

void WebFrontend::save_screenshot() {
  // The screen as the virtual PC holds it, as the runner's --screen writes it: no cursor.
  std::vector<uint32_t> rgb;
  int w = 0;
  int h = 0;
  render_rgb(rgb, w, h);
  if (w <= 0 || h <= 0) {
    return;
  }
  std::vector<uint8_t> rgba(rgb.size() * 4);
  uint8_t* out = rgba.data();
  for (const uint32_t pixel : rgb) {
    out = put_rgba(out, pixel);
  }
  web_save_screenshot(rgba.data(), w, h);
}

void WebFrontend::show_cursor(const ScreenView& view) {
  const CursorMark mark = view.graphics ? CursorMark{} : text_cursor();
  if (mark == shown_cursor_) {
    return;
  }
  shown_cursor_ = mark;
  web_cursor(mark.on_screen ? 1 : 0, mark.x, mark.y, mark.width, mark.height, mark.rgb,
             static_cast<double>(CURSOR_BLINK_HALF_PERIOD_NS) / NS_PER_MS);
}

void WebFrontend::show_text(const ScreenView& view) {
  // The screen's rows of text, blanks at the ends dropped and empty rows left out.
  const uint16_t* cells = view.graphics ? view.graphics_text : view.cells;
  text_.clear();
  if (cells != nullptr) {
    for (int row = 0; row < view.text_rows; ++row) {
      const size_t row_start = text_.size();
      for (int column = 0; column < view.text_columns; ++column) {
        const uint16_t cell = cells[static_cast<size_t>(row) * view.text_columns + column];
        const auto ch = static_cast<uint8_t>(cell & 0xFF);
        const bool written = !view.graphics || (cell & GRAPHICS_TEXT_WRITTEN) != 0;
        text_ += written && ch >= FIRST_PLAIN_CHAR && ch <= LAST_PLAIN_CHAR ? static_cast<char>(ch)
                                                                            : ' ';
      }
      while (text_.size() > row_start && text_.back() == ' ') {
        text_.pop_back();
      }
      if (text_.size() > row_start) {
        text_ += '\n';
      }
    }
  }
  if (text_ != shown_text_) {
    shown_text_ = text_;
    web_screen_text(shown_text_.data(), shown_text_.size());
  }
}

void WebFrontend::wait_for_input(int timeout_ms) {
  web_wait(timeout_ms < 0 ? IDLE_WAIT_MS : timeout_ms);
  clock_.last_yield_ns = real_now_ns();
}

bool WebFrontend::present(const ScreenView& view) {
  show_text(view);
  show_cursor(view);
  const ScreenDamage damage = take_screen_damage();
  if (!view.graphics) {
    // Text modes change seldom (the menu, the entry): the whole picture, through the fonts.
    int w = 0;
    int h = 0;
    render_rgb(rgb_, w, h);
    if (w <= 0 || h <= 0) {
      return false;
    }
    rgba_.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    uint8_t* out = rgba_.data();
    for (const uint32_t rgb : rgb_) {
      out = put_rgba(out, rgb);
    }
    web_present(rgba_.data(), w, h, 0, 0, w, h);
    shown_graphics_ = false;
    return true;
  }
  // Graphics modes: only what changed since the last picture (a run's sweep plots a few
  // pixels), each pixel its palette colour as render_rgb gives it.
  const int w = view.width;
  const int h = view.height;
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  const bool whole = damage.whole || !shown_graphics_ || rgba_.size() != bytes ||
                     shown_width_ != w || shown_height_ != h;
  int left = whole ? 0 : std::max(damage.left, 0);
  int top = whole ? 0 : std::max(damage.top, 0);
  int right = whole ? w : std::min(damage.right, w);
  int bottom = whole ? h : std::min(damage.bottom, h);
  rgba_.resize(bytes);
  for (int y = top; y < bottom; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
    uint8_t* out = rgba_.data() + (row + static_cast<size_t>(left)) * 4;
    for (int x = left; x < right; ++x) {
      out = put_rgba(out, view.palette_rgb[view.pixels[row + static_cast<size_t>(x)] & 0x0F]);
    }
  }
  if (left < right && top < bottom) {
    web_present(rgba_.data(), w, h, left, top, right - left, bottom - top);
  }
  shown_graphics_ = true;
  shown_width_ = w;
  shown_height_ = h;
  return true;
}

void WebFrontend::close_device() {
  if (open_) {
    open_ = false;
    // The program ended: the page shows its last picture and output, and offers to run again.
    link_.reset();
    present(screen_view());
    web_ended();
  }
}

// The page's link (#keys=...), read once: its keys for the first run, or one line why not.
std::optional<key_script::Script> read_link() {
  const size_t size = web_link_script_size();
  if (size == 0) {
    return std::nullopt;
  }
  std::string text(size + 1, '\0');
  web_link_script(text.data(), text.size());
  text.resize(size);
  std::string error;
  std::optional<key_script::Script> script = key_script::parse_script(text, &error);
  if (!script) {
    web_link_broken(error.data(), error.size());
  }
  return script;
}

}  // namespace

void run(ProgramEntry program) {
  WebFrontend page;
  KeyboardWatch watch(page);
  page.set_link(read_link());
  for (;;) {
    reset_machine(AdapterKind::vga);
    page.start();
    set_frontend(&watch);
    try {
      program();
    } catch (const ProcessExit&) {
      // Ended through the one way out; the front-end has shut down.
    }
    while (web_take_run_again() == 0) {
      web_wait(IDLE_WAIT_MS);
    }
  }
}

}  // namespace vpc::web
