// The web front-end: the page's canvas as the virtual PC's monitor, the page's key events as its
// keyboard, the speaker on Web Audio (web_audio.cpp), at the pace of a period machine on the
// browser's clock, through the paced base that the window and the terminal share.
#include "frontends/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontends/paced_frontend.h"
#include "platform/cpu.h"
#include "platform/font.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/pace.h"

// The page's side (library.js).
extern "C" {
double web_now_ms();
void web_wait(int timeout_ms);
// The picture (width x height, RGBA), of which the rectangle at (x, y) is to be drawn anew.
void web_present(const uint8_t* rgba, int width, int height, int x, int y, int w, int h);
int web_take_key(char* name, int name_size, int* info);
int web_take_speed_change();
void web_show_speed(double factor);
int web_take_run_again();
void web_stdout(const char* data, size_t size);
void web_ended();
}

namespace vpc::web {

namespace {

// Where the fonts are in the program's file system (the build puts them there decompressed).
constexpr const char* WEB_FONT_DIRECTORY = "/fonts";
// Pictures per second at most: the animation changes the screen at every sweep.
constexpr int64_t PRESENT_INTERVAL_NS = 1'000'000'000 / 30;
// While the program computes without sleeping (the host fell behind), the page still gets its
// event loop back at least this often, so that it stays responsive.
constexpr int64_t YIELD_INTERVAL_NS = 50'000'000;
// A waiting program with nothing due looks again at least this often (a run-again click).
constexpr int IDLE_WAIT_MS = 250;
// The unit in which counted loop passes read as host time; calibration turns them into emulated
// time, so only its being fixed matters.
constexpr int64_t NS_PER_COUNTED_PASS = 1;
constexpr int KEY_NAME_BYTES = 16;
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CTRL = 2;
constexpr int MOD_ALT = 4;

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

 private:
  bool open() override;
  void read_input() override;
  void wait_for_input(int timeout_ms) override;
  bool present(const ScreenView& view) override;
  void close_device() override;

  WebHostClock clock_;
  std::vector<uint32_t> rgb_;
  std::vector<uint8_t> rgba_;
  // What the page's canvas holds: a graphics picture of this size (else everything is drawn).
  bool shown_graphics_ = false;
  int shown_width_ = 0;
  int shown_height_ = 0;
  bool open_ = false;
};

bool WebFrontend::open() {
  start_pacing(clock_);
  web_show_speed(pacer().speed_factor());
  clock_.last_yield_ns = real_now_ns();
  shown_graphics_ = false;
  open_ = true;
  begin();
  return true;
}

void WebFrontend::read_input() {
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
    }
  }
  for (int change = web_take_speed_change(); change != 0; change = web_take_speed_change()) {
    if (change > 0) {
      pacer().faster();
    } else {
      pacer().slower();
    }
    web_show_speed(pacer().speed_factor());
  }
  if (real_now_ns() - clock_.last_yield_ns >= YIELD_INTERVAL_NS) {
    emscripten_sleep(0);
    clock_.last_yield_ns = real_now_ns();
  }
}

void WebFrontend::wait_for_input(int timeout_ms) {
  web_wait(timeout_ms < 0 ? IDLE_WAIT_MS : timeout_ms);
  clock_.last_yield_ns = real_now_ns();
}

bool WebFrontend::present(const ScreenView& view) {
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
    present(screen_view());
    web_ended();
  }
}

}  // namespace

void run(ProgramEntry program) {
  set_font_directory(WEB_FONT_DIRECTORY);
  WebFrontend page;
  for (;;) {
    reset_machine(AdapterKind::vga);
    page.start();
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
