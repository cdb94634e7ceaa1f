// The window front-end: an SDL2 window as the virtual PC's monitor, its keyboard, and the
// speaker on SDL2 audio, at the pace of a period machine.
//
// The picture is kept as the adapter shows it (frame_), the text cursor drawn in, and brought up
// to date only where the screen changed; the changed part alone is scaled and sent. Where the
// picture is drawn by the processor anyway (no graphics card, a virtual or remote X server), the
// scaled picture lives in the window's own surface and only the changed rectangles of it are
// sent to the display; with a graphics card, the picture goes to a streaming texture, updated in
// the changed rectangles, that the card enlarges. The crt look (--monitor crt) is drawn by the
// processor on either way, at the picture's size, in the changed rectangles and as far as their
// light reaches (monitor.h).
//
// SDL 2.26's Wayland driver gives a window no surface of its own: there the picture goes to the
// texture whatever draws it (a software OpenGL without a card). A compositor without a seat,
// which SDL's Wayland start crashes on, is looked at first and passed by (wayland_seat.h).
#include "frontends/window/window.h"

#include <SDL.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/screen_files/screenshot.h"
#include "frontends/shared/ending.h"
#include "frontends/shared/frontend_settings.h"
#include "frontends/shared/paced_frontend.h"
#include "frontends/window/monitor.h"
#include "frontends/window/sdl_x11.h"
#include "frontends/window/wayland_seat.h"
#include "frontends/window/window_icon.h"
#include "platform/cursor.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/screen.h"

namespace vpc {

namespace {

// Pictures a second at most. Every picture costs a wake-up and a round trip to the X server: at
// a 60 Hz display's rate the pictures alone took about 0.3% of a core during a run under Xvfb,
// a third of what the whole program may use; at 30 a second half that, and a ball still moves
// smoothly.
constexpr int MAX_PICTURE_RATE_HZ = 30;
// How long the title says where a screenshot went.
constexpr int64_t TITLE_NOTICE_NS = 5'000'000'000;
// SDL's events are pumped at least this often even when the X server sends nothing.
constexpr int FULL_PUMP_INTERVAL_MS = 1000;
constexpr int64_t FULL_PUMP_INTERVAL_NS = int64_t{FULL_PUMP_INTERVAL_MS} * 1'000'000;
// Changed rows of a picture closer than this are sent as one rectangle.
constexpr int MERGE_GAP_PX = 8;
// More changed rectangles than this are sent as the one around them all.
constexpr size_t MAX_DIRTY_RECTS = 32;
// How long the probe for a graphics card may take before the window takes the processor's way.
constexpr int GL_PROBE_TIMEOUT_MS = 3000;

// SDL keys that are PC named keys.
struct NamedKeyMap {
  SDL_Keycode sdl;
  NamedKey key;
};
// sdl               key
constexpr NamedKeyMap NAMED_KEY_MAP[] = {
    {SDLK_RETURN, NamedKey::enter},  {SDLK_KP_ENTER, NamedKey::enter},
    {SDLK_ESCAPE, NamedKey::esc},    {SDLK_BACKSPACE, NamedKey::backspace},
    {SDLK_TAB, NamedKey::tab},       {SDLK_F1, NamedKey::f1},
    {SDLK_F2, NamedKey::f2},         {SDLK_F3, NamedKey::f3},
    {SDLK_F4, NamedKey::f4},         {SDLK_F5, NamedKey::f5},
    {SDLK_F6, NamedKey::f6},         {SDLK_F7, NamedKey::f7},
    {SDLK_F8, NamedKey::f8},         {SDLK_F9, NamedKey::f9},
    {SDLK_F10, NamedKey::f10},       {SDLK_F11, NamedKey::f11},
    {SDLK_F12, NamedKey::f12},       {SDLK_UP, NamedKey::up},
    {SDLK_DOWN, NamedKey::down},     {SDLK_LEFT, NamedKey::left},
    {SDLK_RIGHT, NamedKey::right},   {SDLK_HOME, NamedKey::home},
    {SDLK_END, NamedKey::end},       {SDLK_PAGEUP, NamedKey::pgup},
    {SDLK_PAGEDOWN, NamedKey::pgdn}, {SDLK_INSERT, NamedKey::ins},
    {SDLK_DELETE, NamedKey::del},
};

std::optional<NamedKey> named_key_for(SDL_Keycode sym) {
  for (const NamedKeyMap& entry : NAMED_KEY_MAP) {
    if (entry.sdl == sym) {
      return entry.key;
    }
  }
  return std::nullopt;
}

// Whether the current OpenGL context is drawn by the processor (Mesa's llvmpipe or softpipe).
bool current_gl_in_software() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) {
    return true;
  }
  const auto* name = reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME));
  return name == nullptr || std::strstr(name, "llvmpipe") != nullptr ||
         std::strstr(name, "softpipe") != nullptr || std::strstr(name, "Software") != nullptr;
}

// Whether OpenGL here is drawn by a graphics card. Decided before this process creates any
// OpenGL context: a software OpenGL, once started, leaves its drawing threads and tens of
// megabytes behind even after its renderer is gone. Without a graphics card's device node there
// is none; with one, a child process asks OpenGL and takes its threads with it when it ends.
// A software OpenGL (a virtual machine's llvmpipe) counts as none: where the window has a
// surface of its own (X11) that is the cheaper way; where it has none (Wayland) the window takes
// the renderer whatever this says.
bool graphics_card_gl() {
  std::error_code error;
  bool any_device = false;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) {
      any_device = true;
    }
  }
  if (!any_device) {
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    close(fds[0]);
    char verdict = '0';
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
      if (probe != nullptr && SDL_GL_CreateContext(probe) != nullptr && !current_gl_in_software()) {
        verdict = '1';
      }
    }
    (void)!write(fds[1], &verdict, 1);
    _exit(0);
  }
  close(fds[1]);
  char verdict = '0';
  pollfd ready{fds[0], POLLIN, 0};
  if (poll(&ready, 1, GL_PROBE_TIMEOUT_MS) == 1 && read(fds[0], &verdict, 1) != 1) {
    verdict = '0';
  }
  close(fds[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return verdict == '1';
}

// The program's icon (its box and a ball, as the installed icon theme has it) on the window.
static_assert(sizeof(WINDOW_ICON_RGBA) == size_t{WINDOW_ICON_PX} * WINDOW_ICON_PX * 4);

void set_window_icon(SDL_Window* window) {
  // SDL only reads the pixels: the cast drops a const that the call's signature lacks.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(WINDOW_ICON_RGBA), WINDOW_ICON_PX, WINDOW_ICON_PX, 32,
      WINDOW_ICON_PX * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon != nullptr) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
}

SDL_Rect to_sdl(const PixelRect& r) {
  return SDL_Rect{r.x, r.y, r.w, r.h};
}

bool same_rect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Why the window could not open, once it has tried (window_missing says it from then on).
std::string open_failure;

// The compositor as looked at before SDL's video starts, once per process.
WaylandSeat looked_at_wayland() {
  static const WaylandSeat seat = wayland_seat();
  return seat;
}

// Whether SDL may start its Wayland driver: a video driver named that leaves it out, or none
// named, are the only ways it does not.
bool sdl_may_use_wayland() {
  const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return named == nullptr || *named == 0 || std::strstr(named, "wayland") != nullptr;
}

// The compositor is no place for the window (no seat, no answer): X11 instead where there is
// an X server; else what window_missing says.
bool wayland_passed_by() {
  if (!sdl_may_use_wayland()) {
    return false;
  }
  const WaylandSeat seat = looked_at_wayland();
  return seat == WaylandSeat::none || seat == WaylandSeat::unreachable;
}

class WindowFrontend final : public PacedFrontend {
 public:
  WindowFrontend() : PacedFrontend(1'000'000'000 / MAX_PICTURE_RATE_HZ) {}

 private:
  bool open() override;
  void read_input() override;
  void wait_for_input(int timeout_ms) override;
  bool present(const ScreenView& view) override;
  void close_device() override;
  std::optional<int64_t> input_deadline_ns() override;

  void handle_event(const SDL_Event& event);
  void handle_key_down(const SDL_KeyboardEvent& key);
  void handle_text(const char* text);
  void show_speed();
  void take_screenshot();

  // The picture as shown, up to date, and the changed source rectangles in dirty_.
  void update_frame(const ScreenView& view);
  void update_graphics(const ScreenView& view, const ScreenDamage& damage);
  void update_text(const ScreenView& view, const ScreenDamage& damage);
  void update_cursor();
  void mark(const PixelRect& r);
  void fit_minimum_size();
  // Starts SDL's video with the driver it picks, opens the window and draws its first picture
  // (black) the cheapest way the driver has; false, everything given back, with *why, and
  // *on_wayland set when it was SDL's Wayland driver that could not.
  bool open_window(bool card, std::string* why, bool* on_wayland);
  void close_window();
  bool first_picture();
  // Full screen as the window shows it, whoever turned it on (the window manager's state
  // under X11, else SDL's).
  bool shown_full_screen();
  void toggle_full_screen();
  // The window's normal place, noted while it is neither in full screen nor maximised.
  void note_normal_place();
  void restore_normal_place();
  // Once the window manager has framed the window: the frame too within the usable area.
  void fit_frame_on_screen(const SDL_Rect& usable);
  bool present_to_surface();
  bool present_to_texture();
  bool present_crt_to_texture();
  // The "crt" look was asked for.
  static bool crt_look() { return frontend_settings().monitor == MonitorLook::crt; }
  // For the crt look: the source rows it filters brought up to date with the frame, and the
  // output rectangles (picture coordinates) to draw again; all of it when whole_.
  std::vector<PixelRect> crt_update();
  void drop_textures();

  SDL_Window* window_ = nullptr;
  // With a graphics card, or where the window has no surface of its own (Wayland).
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_texture_ = nullptr;
  SDL_Texture* enlarged_texture_ = nullptr;  // the whole-number enlargement, when one is needed
  int enlarged_w_ = 0, enlarged_h_ = 0;

  std::vector<uint32_t> frame_;  // 0x00RRGGBB, the cursor drawn in
  int frame_w_ = 0, frame_h_ = 0;
  int16_t frame_mode_ = -1;
  uint32_t frame_palette_[16] = {};
  std::vector<uint8_t> shown_pixels_;   // graphics: the pixel values frame_ shows
  std::vector<uint16_t> shown_cells_;   // text: the cells frame_ shows
  std::vector<uint32_t> scratch_;       // one text render
  std::vector<PixelRect> dirty_;        // source rectangles changed since the last picture
  bool whole_ = true;                   // everything must be drawn and sent again
  CursorMark cursor_;                   // the cursor as drawn into frame_ (on_screen: drawn)
  std::vector<uint32_t> under_cursor_;  // frame_'s pixels under it
  int64_t blink_origin_ns_ = 0;
  int64_t last_pump_ns_ = 0;  // when SDL's events were last pumped

  SharpScaler scaler_;
  CrtScaler crt_;
  SDL_Texture* crt_texture_ = nullptr;  // the crt look at the picture's size, with a renderer
  std::vector<uint32_t> crt_picture_;   // what crt_texture_ is updated from
  PixelRect place_;                     // the picture in the window
  bool drop_next_text_ = false;         // the key down before it was taken whole
  int64_t title_reset_ns_ =
      0;  // the title says where a screenshot went until then (0: it does not)

  // Where the window goes back to when full screen ends, whoever turned it on. The one before
  // is kept too: a window manager may resize the window for full screen before it says so.
  struct NormalPlace {
    SDL_Rect rect{};
    bool known = false;
    bool maximised = false;
  };
  NormalPlace normal_, previous_normal_;
  SDL_Rect opened_{};     // the place it opened at, for one that opened in full screen
  WindowSize minimum_{};  // the minimum size last given to SDL
};

bool WindowFrontend::open() {
  // SDL would turn SIGINT and SIGTERM into a quit event, and the window would end with status
  // 0 like the menu's EXIT; here they end it as they end any program (see ending.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A desktop is there only where a display server is named; SDL would otherwise fall back to
  // its invisible offscreen driver and the program would wait on a window nobody sees.
  if (!window_missing().empty()) {
    return false;
  }
  if (wayland_passed_by()) {
    // window_missing found an X server to go to instead.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  }
  const bool card = graphics_card_gl();
  // Without a graphics card, the window's surface must not go through a software OpenGL either:
  // SDL would otherwise back it with one.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, card ? "1" : "0");
  if (!card) {
    // Where OpenGL is all there is to draw with (Wayland), the processor's draws the one textured
    // picture on this thread: a drawing thread per core (Mesa's default) took a third more of a
    // core for it under weston, and 30 threads more. Read when SDL's video starts.
    setenv("LP_NUM_THREADS", "0", 0);
  }
  std::string why;
  bool on_wayland = false;
  bool opened = open_window(card, &why, &on_wayland);
  if (!opened && on_wayland && std::getenv("DISPLAY") != nullptr) {
    // No picture on Wayland: the X server, through Xwayland on most desktops.
    std::string why_x11;
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    opened = open_window(card, &why_x11, &on_wayland);
    if (!opened) {
      why += "; X11: " + why_x11;
    }
  }
  if (!opened) {
    open_failure = why;
    return false;
  }
  end_cleanly_on_x_errors();
  watch_x_connection(window_);
  // Every change of the window's size, place and state, as the X server sends it.
  SDL_EventState(SDL_SYSWMEVENT, x_full_screen(window_).has_value() ? SDL_ENABLE : SDL_IGNORE);
  set_window_icon(window_);
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    // At most one picture per refresh of the display, and no more than MAX_PICTURE_RATE_HZ.
    set_present_interval_ns(
        std::max(1'000'000'000 / mode.refresh_rate, 1'000'000'000 / MAX_PICTURE_RATE_HZ));
  }
  SDL_StartTextInput();
  // The sound's opener may add SDL's audio devices from its own thread: no events of them.
  SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
  SDL_EventState(SDL_AUDIODEVICEREMOVED, SDL_IGNORE);
  frame_mode_ = -1;
  whole_ = true;
  cursor_ = {};
  blink_origin_ns_ = monotonic_ns();
  start_pacing();
  show_speed();
  // A request to end is noted and carried out at the next call from the virtual PC: the window
  // and the sound device are closed there, which no signal handler may do.
  ending::install(nullptr, ending::Requests::note);
  begin();
  return true;
}

bool WindowFrontend::open_window(bool card, std::string* why, bool* on_wayland) {
  *on_wayland = false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = std::string("the video could not start (") + SDL_GetError() + ")";
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    *why = "no display server answered";
    return false;
  }
  const bool wayland = std::strcmp(driver, "wayland") == 0;
  *on_wayland = wayland;
  const std::string driver_name = wayland                           ? "Wayland"
                                  : std::strcmp(driver, "x11") == 0 ? "X11"
                                                                    : driver;
  SDL_Rect usable{};
  const bool usable_known =
      SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  const FrontendSettings& asked = frontend_settings();
  const bool size_asked = asked.window_width_px > 0 && asked.window_height_px > 0;
  const WindowSize want =
      size_asked ? WindowSize{asked.window_width_px, asked.window_height_px}
                 : default_window_size(usable_known ? usable.w : 0, usable_known ? usable.h : 0);
  const WindowSize size = usable_known ? window_within(want, WindowSize{usable.w, usable.h}) : want;
  // Centred in the usable area (off the panels), its top-left corner on the screen.
  opened_ = SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h};
  if (usable_known) {
    opened_.x = usable.x + std::max(0, (usable.w - size.w) / 2);
    opened_.y = usable.y + std::max(0, (usable.h - size.h) / 2);
  }
  window_ = SDL_CreateWindow(
      window_title(SPEED_STEPS[std::clamp(asked.speed_step, 0,
                                          static_cast<int>(std::size(SPEED_STEPS)) - 1)])
          .c_str(),
      opened_.x, opened_.y, opened_.w, opened_.h,
      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
          (asked.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) {
    *why = driver_name + ": the window could not be created (" + SDL_GetError() + ")";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(window_, MONITOR_WIDTH_PX, MONITOR_HEIGHT_PX);
  minimum_ = WindowSize{MONITOR_WIDTH_PX, MONITOR_HEIGHT_PX};
  if (usable_known && !asked.fullscreen) {
    fit_frame_on_screen(usable);
  }
  if (size_asked && (opened_.w != want.w || opened_.h != want.h)) {
    std::fprintf(stderr,
                 "spheratron: --window %dx%d is larger than the screen's usable area (%dx%d): the "
                 "window is %dx%d\n",
                 want.w, want.h, usable.w, usable.h, opened_.w, opened_.h);
  }
  normal_ = {};
  previous_normal_ = {};
  if (!asked.fullscreen) {
    note_normal_place();
  }
  if (card) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!first_picture() && renderer_ == nullptr) {
    // No surface of the window's own (SDL's Wayland driver has none without acceleration): the
    // renderer, on whatever OpenGL there is, without a card the processor's.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (renderer_ == nullptr || !first_picture()) {
      *why = driver_name + ": the window has no surface to draw on (" + SDL_GetError() + ")";
      close_window();
      return false;
    }
  }
  return true;
}

void WindowFrontend::fit_frame_on_screen(const SDL_Rect& usable) {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  // The window is mapped by now; the frame's size came with it, among the events not yet taken.
  SDL_PumpEvents();
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) {
    return;
  }
  const WindowSize room{usable.w - left - right, usable.h - top - bottom};
  const WindowSize size = window_within(WindowSize{opened_.w, opened_.h}, room);
  if (size.w == opened_.w && size.h == opened_.h) {
    return;
  }
  opened_ = SDL_Rect{usable.x + left + std::max(0, (room.w - size.w) / 2),
                     usable.y + top + std::max(0, (room.h - size.h) / 2), size.w, size.h};
  SDL_SetWindowSize(window_, opened_.w, opened_.h);
  SDL_SetWindowPosition(window_, opened_.x, opened_.y);
}

bool WindowFrontend::first_picture() {
  if (renderer_ != nullptr) {
    if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
      return false;
    }
    SDL_RenderPresent(renderer_);
    return true;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  return surface != nullptr && surface->format->BytesPerPixel == 4 &&
         SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) == 0 &&
         SDL_UpdateWindowSurface(window_) == 0;
}

void WindowFrontend::close_window() {
  drop_textures();
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (window_ != nullptr) {
    watch_x_connection(nullptr);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

void WindowFrontend::drop_textures() {
  if (source_texture_ != nullptr) {
    SDL_DestroyTexture(source_texture_);
    source_texture_ = nullptr;
  }
  if (enlarged_texture_ != nullptr) {
    SDL_DestroyTexture(enlarged_texture_);
    enlarged_texture_ = nullptr;
  }
  if (crt_texture_ != nullptr) {
    SDL_DestroyTexture(crt_texture_);
    crt_texture_ = nullptr;
  }
}

void WindowFrontend::close_device() {
  ending::remove();
  close_window();
  // The sound's opener may still be inside SDL's audio (a driver waiting on a sound server that
  // does not answer): SDL's globals (hints, error buffers) stay for it, and the process ends.
  if (!SpeakerAudio::library_in_use()) {
    SDL_Quit();
  }
}

void WindowFrontend::show_speed() {
  SDL_SetWindowTitle(window_, window_title(pacer().speed_factor()).c_str());
  title_reset_ns_ = 0;
}

void WindowFrontend::take_screenshot() {
  std::string error;
  const std::optional<std::string> path = save_screenshot(&error);
  const std::string title =
      window_title(pacer().speed_factor()) +
      (path ? " - screenshot saved to " + *path : " - no screenshot: " + error);
  SDL_SetWindowTitle(window_, title.c_str());
  title_reset_ns_ = monotonic_ns() + TITLE_NOTICE_NS;
}

void WindowFrontend::handle_key_down(const SDL_KeyboardEvent& key) {
  const SDL_Keycode sym = key.keysym.sym;
  const Uint16 mod = key.keysym.mod;
  Modifiers mods;
  mods.shift = (mod & KMOD_SHIFT) != 0;
  mods.ctrl = (mod & KMOD_CTRL) != 0;
  mods.alt = (mod & KMOD_ALT) != 0;
  drop_next_text_ = true;
  // The front-end's own keys.
  if (mods.alt && !mods.ctrl && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) {
    toggle_full_screen();
    return;
  }
  if (mods.ctrl && !mods.alt && !mods.shift && sym == SDLK_F5) {
    take_screenshot();
    return;
  }
  if (mods.ctrl && !mods.alt && (sym == SDLK_F11 || sym == SDLK_F12)) {
    if (sym == SDLK_F11) {
      pacer().slower();
    } else {
      pacer().faster();
    }
    show_speed();
    return;
  }
  if (std::optional<NamedKey> named = named_key_for(sym)) {
    if (std::optional<KeyPress> press = key_for_named(*named, mods)) {
      push_key(*press);
    }
    return;
  }
  if (sym >= 32 && sym < 127 && (mods.ctrl || mods.alt)) {
    std::optional<KeyPress> press = sym == SDLK_SPACE
                                        ? key_for_named(NamedKey::space, mods)
                                        : key_for_char(static_cast<uint8_t>(sym), mods);
    if (press) {
      push_key(*press);
    }
    return;
  }
  // A character key: its character, as the layout and Shift make it, comes as text.
  drop_next_text_ = false;
}

void WindowFrontend::handle_text(const char* text) {
  if (drop_next_text_) {
    drop_next_text_ = false;
    return;
  }
  for (const char* p = text; *p != 0; ++p) {
    auto ch = static_cast<unsigned char>(*p);
    // Characters beyond ASCII have no key on the PC's US keyboard.
    if (ch >= 32 && ch < 127) {
      if (std::optional<KeyPress> press = key_for_char(ch, Modifiers{})) {
        push_key(*press);
      }
    }
  }
}

void WindowFrontend::handle_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      close_requested();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        close_requested();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        whole_ = true;
        redraw();
      }
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_MOVED ||
          event.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
          event.window.event == SDL_WINDOWEVENT_RESTORED) {
        note_normal_place();
      }
      break;
    case SDL_KEYDOWN:
      handle_key_down(event.key);
      break;
    case SDL_TEXTINPUT:
      handle_text(event.text.text);
      break;
    case SDL_SYSWMEVENT:
      if (x_event_moves_window(event.syswm.msg)) {
        note_normal_place();
      }
      break;
    default:
      break;
  }
}

void WindowFrontend::read_input() {
  // Between key tests this runs every few ms: SDL's pump (several system calls) only when the X
  // server sent something or SDL holds events already, and at least every FULL_PUMP_INTERVAL_NS
  // for what SDL does there on its own (keeping the screen saver off).
  const int64_t now = monotonic_ns();
  if (x_input_may_be_waiting() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
      now - last_pump_ns_ >= FULL_PUMP_INTERVAL_NS) {
    last_pump_ns_ = now;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      handle_event(event);
    }
  }
  if (title_reset_ns_ != 0 && monotonic_ns() >= title_reset_ns_) {
    show_speed();
  }
  // The cursor blinks whether or not the screen changes.
  const CursorMark mark = text_cursor();
  if (mark.on_screen && cursor_blink_on(monotonic_ns() - blink_origin_ns_) != cursor_.on_screen) {
    redraw();
  }
}

void WindowFrontend::wait_for_input(int timeout_ms) {
  // With nothing due, still awake now and then for what SDL's pump does on its own.
  const int wait_ms =
      timeout_ms < 0 ? FULL_PUMP_INTERVAL_MS : std::min(timeout_ms, FULL_PUMP_INTERVAL_MS);
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || wait_for_x_input(wait_ms)) {
    return;
  }
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, wait_ms) != 0) {
    handle_event(event);
  }
}

std::optional<int64_t> WindowFrontend::input_deadline_ns() {
  std::optional<int64_t> deadline;
  if (text_cursor().on_screen) {
    deadline = blink_origin_ns_ + next_cursor_blink_ns(monotonic_ns() - blink_origin_ns_);
  }
  if (title_reset_ns_ != 0) {
    deadline = std::min(deadline.value_or(title_reset_ns_), title_reset_ns_);
  }
  return deadline;
}

void WindowFrontend::mark(const PixelRect& r) {
  if (!r.empty()) {
    dirty_.push_back(r);
  }
}

void WindowFrontend::update_frame(const ScreenView& view) {
  const ScreenDamage damage = take_screen_damage();
  const bool same_palette =
      std::equal(std::begin(frame_palette_), std::end(frame_palette_), view.palette_rgb);
  if (view.mode != frame_mode_ || damage.whole || !same_palette || frame_.empty()) {
    render_rgb(frame_, frame_w_, frame_h_);
    frame_mode_ = view.mode;
    std::copy(std::begin(view.palette_rgb), std::end(view.palette_rgb), frame_palette_);
    if (view.graphics) {
      shown_pixels_.assign(view.pixels,
                           view.pixels + static_cast<size_t>(view.width * view.height));
      shown_cells_.clear();
    } else {
      shown_cells_.assign(view.cells,
                          view.cells + static_cast<size_t>(view.text_columns * view.text_rows));
      shown_pixels_.clear();
    }
    cursor_ = {};
    whole_ = true;
    fit_minimum_size();
    return;
  }
  if (damage.empty()) {
    return;
  }
  if (view.graphics) {
    update_graphics(view, damage);
  } else {
    update_text(view, damage);
  }
}

// The pixels that changed within the damaged area, converted, and their rows gathered into
// rectangles.
void WindowFrontend::update_graphics(const ScreenView& view, const ScreenDamage& damage) {
  const int left = std::clamp(damage.left, 0, view.width);
  const int right = std::clamp(damage.right, 0, view.width);
  PixelRect open{};
  for (int y = std::max(0, damage.top); y < std::min(view.height, damage.bottom); ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(view.width);
    const uint8_t* now = view.pixels + row;
    uint8_t* shown = shown_pixels_.data() + row;
    int x0 = left;
    while (x0 < right && now[x0] == shown[x0]) {
      ++x0;
    }
    if (x0 == right) {
      continue;
    }
    int x1 = right;
    while (now[x1 - 1] == shown[x1 - 1]) {
      --x1;
    }
    uint32_t* out = frame_.data() + row;
    for (int x = x0; x < x1; ++x) {
      shown[x] = now[x];
      out[x] = view.palette_rgb[now[x] & 0x0F];
    }
    const PixelRect span{x0, y, x1 - x0, 1};
    if (!open.empty() && open.y + open.h == y && x0 <= open.x + open.w + MERGE_GAP_PX &&
        x1 + MERGE_GAP_PX >= open.x) {
      open = rect_union(open, span);
    } else {
      mark(open);
      open = span;
    }
  }
  mark(open);
}

// Text changes are rare (a typed key, a new page): the text is rendered again, and the cells
// that changed are sent.
void WindowFrontend::update_text(const ScreenView& view, const ScreenDamage& damage) {
  const int cell_w = frame_w_ / view.text_columns;
  const int cell_h = frame_h_ / view.text_rows;
  bool any = false;
  for (int row = std::max(0, damage.top); row < std::min(view.text_rows, damage.bottom); ++row) {
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(view.text_columns);
    int c0 = std::max(0, damage.left);
    int c1 = std::min(view.text_columns, damage.right);
    while (c0 < c1 && view.cells[at + c0] == shown_cells_[at + c0]) {
      ++c0;
    }
    if (c0 == c1) {
      continue;
    }
    while (view.cells[at + c1 - 1] == shown_cells_[at + c1 - 1]) {
      --c1;
    }
    std::copy(view.cells + at + c0, view.cells + at + c1, shown_cells_.begin() + at + c0);
    mark(PixelRect{c0 * cell_w, row * cell_h, (c1 - c0) * cell_w, cell_h});
    any = true;
  }
  if (!any) {
    return;
  }
  int w = 0;
  int h = 0;
  render_rgb(scratch_, w, h);
  // The cursor is drawn again over the new text.
  if (cursor_.on_screen) {
    mark(PixelRect{cursor_.x, cursor_.y, cursor_.width, cursor_.height});
  }
  cursor_ = {};
  frame_.swap(scratch_);
}

void WindowFrontend::update_cursor() {
  CursorMark want = text_cursor();
  want.on_screen = want.on_screen && cursor_blink_on(monotonic_ns() - blink_origin_ns_);
  if (want == cursor_ || (!want.on_screen && !cursor_.on_screen)) {
    return;
  }
  auto each_pixel = [&](const CursorMark& m, auto&& f) {
    size_t i = 0;
    for (int y = m.y; y < m.y + m.height; ++y) {
      for (int x = m.x; x < m.x + m.width; ++x) {
        f(frame_[static_cast<size_t>(y) * static_cast<size_t>(frame_w_) + static_cast<size_t>(x)],
          i++);
      }
    }
  };
  if (cursor_.on_screen) {
    each_pixel(cursor_, [&](uint32_t& p, size_t i) { p = under_cursor_[i]; });
    mark(PixelRect{cursor_.x, cursor_.y, cursor_.width, cursor_.height});
  }
  if (want.on_screen && want.x + want.width <= frame_w_ && want.y + want.height <= frame_h_) {
    under_cursor_.resize(static_cast<size_t>(want.width * want.height));
    each_pixel(want, [&](uint32_t& p, size_t i) {
      under_cursor_[i] = p;
      p = want.rgb;
    });
    mark(PixelRect{want.x, want.y, want.width, want.height});
    cursor_ = want;
  } else {
    cursor_ = {};
  }
}

bool WindowFrontend::shown_full_screen() {
  if (const std::optional<bool> x_full = x_full_screen(window_)) {
    return *x_full;
  }
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void WindowFrontend::note_normal_place() {
  XWindowState now;
  if (const std::optional<XWindowState> x = x_window_state(window_)) {
    now = *x;
  } else {
    const Uint32 flags = SDL_GetWindowFlags(window_);
    SDL_GetWindowPosition(window_, &now.x, &now.y);
    SDL_GetWindowSize(window_, &now.w, &now.h);
    now.full_screen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    now.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    now.hidden = (flags & SDL_WINDOW_MINIMIZED) != 0;
  }
  const SDL_Rect rect{now.x, now.y, now.w, now.h};
  if (now.hidden) {
    return;
  }
  if (now.full_screen || now.maximised) {
    // Window managers say so before they resize (the size noted last is still the normal one).
    if (now.maximised && !now.full_screen) {
      normal_.maximised = true;
    }
    return;
  }
  if (!normal_.known || !same_rect(normal_.rect, rect) || normal_.maximised) {
    previous_normal_ = normal_;
    normal_ = NormalPlace{rect, true, false};
  }
}

void WindowFrontend::toggle_full_screen() {
  const bool sdl_full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!shown_full_screen()) {
    if (sdl_full) {
      // The window manager ended the full screen SDL asked for: SDL's own state first.
      SDL_SetWindowFullscreen(window_, 0);
    }
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    if (sdl_full) {
      SDL_SetWindowFullscreen(window_, 0);
    } else {
      x_leave_full_screen(window_);
    }
    restore_normal_place();
  }
  fit_minimum_size();
  whole_ = true;
  redraw();
}

void WindowFrontend::restore_normal_place() {
  NormalPlace place = normal_;
  SDL_Rect display{};
  SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display);
  if (place.known && same_rect(place.rect, display) && previous_normal_.known) {
    // Noted as the window manager made it full screen, before its state said so.
    place = previous_normal_;
  }
  if (!place.known) {
    // It opened in full screen: the place it would have opened at.
    place.rect = opened_;
  }
  SDL_SetWindowSize(window_, place.rect.w, place.rect.h);
  SDL_SetWindowPosition(window_, place.rect.x, place.rect.y);
  if (place.maximised) {
    SDL_MaximizeWindow(window_);
  }
}

// The smallest window shows the widest picture without dropping a dot. The minimum goes to SDL
// only when it changes: SDL 2.26 resizes the window to the size it last knew as it sets one,
// which just after full screen is the screen's.
void WindowFrontend::fit_minimum_size() {
  const WindowSize least = minimum_window_size(frame_w_);
  if (least.w != minimum_.w || least.h != minimum_.h) {
    SDL_SetWindowMinimumSize(window_, least.w, least.h);
    minimum_ = least;
  }
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    // SDL gives a window in full screen the display's size, granted or not. One the server holds
    // smaller than its display was refused full screen (a window manager that will not, or an X
    // server with none): it is a window again, and must show every dot like any other.
    SDL_Rect display{};
    if (!x_window_size(window_, &w, &h) ||
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) != 0 ||
        (w >= display.w && h >= display.h)) {
      return;
    }
    SDL_SetWindowFullscreen(window_, 0);
  }
  if (w < least.w || h < least.h) {
    SDL_SetWindowSize(window_, std::max(w, least.w), std::max(h, least.h));
  }
}

bool WindowFrontend::present(const ScreenView& view) {
  update_frame(view);
  update_cursor();
  if (frame_w_ <= 0 || frame_h_ <= 0) {
    return false;
  }
  const bool shown = renderer_ == nullptr ? present_to_surface()
                     : crt_look()         ? present_crt_to_texture()
                                          : present_to_texture();
  if (shown) {
    dirty_.clear();
    whole_ = false;
  }
  return shown;
}

bool WindowFrontend::present_to_surface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->format->BytesPerPixel != 4) {
    return false;
  }
  const PixelRect place = picture_rect(surface->w, surface->h);
  const bool crt = crt_look();
  if (place != place_ || !(crt ? crt_.configured_for(frame_w_, frame_h_, place.w, place.h)
                               : scaler_.configured_for(frame_w_, frame_h_, place.w, place.h))) {
    place_ = place;
    if (crt) {
      crt_.configure(frame_w_, frame_h_, place.w, place.h);
    } else {
      scaler_.configure(frame_w_, frame_h_, place.w, place.h);
    }
    whole_ = true;
  }
  if (!whole_ && dirty_.empty()) {
    return true;
  }
  const PixelPacking packing{surface->format->Rshift, surface->format->Gshift,
                             surface->format->Bshift};
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
    return false;
  }
  const int pitch_px = surface->pitch / 4;
  auto* pixels = static_cast<uint32_t*>(surface->pixels);
  uint32_t* picture = pixels + static_cast<ptrdiff_t>(place_.y) * pitch_px + place_.x;
  std::vector<SDL_Rect> sent;
  if (crt) {
    if (whole_) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    }
    for (const PixelRect& out : crt_update()) {
      crt_.scale(out, picture, pitch_px, packing);
      sent.push_back(SDL_Rect{out.x + place_.x, out.y + place_.y, out.w, out.h});
    }
  } else if (whole_) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    scaler_.scale(frame_.data(), PixelRect{0, 0, place_.w, place_.h}, picture, pitch_px, packing);
  } else {
    PixelRect all{};
    for (const PixelRect& r : dirty_) {
      all = rect_union(all, r);
    }
    if (dirty_.size() > MAX_DIRTY_RECTS) {
      dirty_.assign(1, all);
    }
    for (const PixelRect& r : dirty_) {
      const PixelRect out = scaler_.output_rect(r);
      scaler_.scale(frame_.data(), out, picture, pitch_px, packing);
      sent.push_back(SDL_Rect{out.x + place_.x, out.y + place_.y, out.w, out.h});
    }
  }
  if (SDL_MUSTLOCK(surface)) {
    SDL_UnlockSurface(surface);
  }
  const int result =
      whole_ ? SDL_UpdateWindowSurface(window_)
             : SDL_UpdateWindowSurfaceRects(window_, sent.data(), static_cast<int>(sent.size()));
  return result == 0;
}

bool WindowFrontend::present_to_texture() {
  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const PixelRect place = picture_rect(out_w, out_h);
  int source_w = 0;
  int source_h = 0;
  if (source_texture_ != nullptr) {
    SDL_QueryTexture(source_texture_, nullptr, nullptr, &source_w, &source_h);
  }
  if (source_texture_ == nullptr || source_w != frame_w_ || source_h != frame_h_) {
    drop_textures();
    // 0x00RRGGBB, as the frame holds it; copied, never blended.
    source_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, frame_w_, frame_h_);
    if (source_texture_ == nullptr) {
      return false;
    }
    SDL_SetTextureBlendMode(source_texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(source_texture_, SDL_ScaleModeNearest);
    whole_ = true;
  }
  const int pitch = frame_w_ * static_cast<int>(sizeof(uint32_t));
  if (whole_) {
    SDL_UpdateTexture(source_texture_, nullptr, frame_.data(), pitch);
  } else {
    for (const PixelRect& r : dirty_) {
      const SDL_Rect rect = to_sdl(r);
      SDL_UpdateTexture(source_texture_, &rect,
                        frame_.data() + static_cast<size_t>(r.y) * static_cast<size_t>(frame_w_) +
                            static_cast<size_t>(r.x),
                        pitch);
    }
  }
  // Sharp scaling: enlarged by whole numbers (nearest) to at least the window's size, then
  // filtered down to it. At a whole scale the card enlarges pixel for pixel.
  const int kx = std::max(1, (place.w + frame_w_ - 1) / frame_w_);
  const int ky = std::max(1, (place.h + frame_h_ - 1) / frame_h_);
  const bool whole_scale = place.w == frame_w_ * kx && place.h == frame_h_ * ky;
  SDL_Texture* shown = source_texture_;
  if (!whole_scale && SDL_RenderTargetSupported(renderer_)) {
    if (enlarged_texture_ == nullptr || enlarged_w_ != frame_w_ * kx ||
        enlarged_h_ != frame_h_ * ky) {
      if (enlarged_texture_ != nullptr) {
        SDL_DestroyTexture(enlarged_texture_);
      }
      enlarged_w_ = frame_w_ * kx;
      enlarged_h_ = frame_h_ * ky;
      enlarged_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_TARGET, enlarged_w_, enlarged_h_);
      if (enlarged_texture_ != nullptr) {
        SDL_SetTextureScaleMode(enlarged_texture_, SDL_ScaleModeLinear);
      }
    }
    if (enlarged_texture_ != nullptr && SDL_SetRenderTarget(renderer_, enlarged_texture_) == 0) {
      SDL_RenderCopy(renderer_, source_texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      shown = enlarged_texture_;
    }
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dest = to_sdl(place);
  SDL_RenderCopy(renderer_, shown, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  return true;
}

std::vector<PixelRect> WindowFrontend::crt_update() {
  if (whole_) {
    crt_.update_source(frame_.data(), PixelRect{0, 0, frame_w_, frame_h_});
    return {PixelRect{0, 0, crt_.output_w(), crt_.output_h()}};
  }
  if (dirty_.size() > MAX_DIRTY_RECTS) {
    PixelRect all{};
    for (const PixelRect& r : dirty_) {
      all = rect_union(all, r);
    }
    dirty_.assign(1, all);
  }
  // Every change first: a change reaches the output beyond its own pixels, where another's may.
  for (const PixelRect& r : dirty_) {
    crt_.update_source(frame_.data(), r);
  }
  std::vector<PixelRect> outs;
  for (const PixelRect& r : dirty_) {
    outs.push_back(crt_.output_rect(r));
  }
  return outs;
}

// The crt look is drawn by the processor, as into the window's surface, into a texture of the
// picture's size, updated in the changed rectangles and copied to the window one to one: the
// same pixels as without a renderer, at the same cost.
bool WindowFrontend::present_crt_to_texture() {
  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const PixelRect place = picture_rect(out_w, out_h);
  if (place.empty()) {
    return false;
  }
  if (crt_texture_ == nullptr || !crt_.configured_for(frame_w_, frame_h_, place.w, place.h)) {
    drop_textures();
    crt_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     place.w, place.h);
    if (crt_texture_ == nullptr) {
      return false;
    }
    SDL_SetTextureBlendMode(crt_texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(crt_texture_, SDL_ScaleModeNearest);
    crt_.configure(frame_w_, frame_h_, place.w, place.h);
    crt_picture_.assign(static_cast<size_t>(place.w) * static_cast<size_t>(place.h), 0);
    whole_ = true;
  }
  const int pitch = place.w * static_cast<int>(sizeof(uint32_t));
  for (const PixelRect& r : crt_update()) {
    crt_.scale(r, crt_picture_.data(), place.w);
    const SDL_Rect rect = to_sdl(r);
    SDL_UpdateTexture(crt_texture_, &rect,
                      crt_picture_.data() +
                          static_cast<size_t>(r.y) * static_cast<size_t>(place.w) +
                          static_cast<size_t>(r.x),
                      pitch);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect dest = to_sdl(place);
  SDL_RenderCopy(renderer_, crt_texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  return true;
}

WindowFrontend the_window;

}  // namespace

std::string_view window_missing() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  if (!open_failure.empty()) {
    return open_failure;
  }
  // Where SDL would start on the compositor, it must be one that SDL's start survives; with an X
  // server as well, the window goes there instead (open).
  if (std::getenv("DISPLAY") == nullptr && sdl_may_use_wayland()) {
    switch (looked_at_wayland()) {
      case WaylandSeat::none:
        return "the Wayland compositor has no seat (no keyboard or pointer), and starting on it "
               "would crash";
      case WaylandSeat::unreachable:
        return "the Wayland compositor named by WAYLAND_DISPLAY does not answer";
      case WaylandSeat::not_asked:
      case WaylandSeat::present:
        break;
    }
  }
  return {};
}

bool start_window_frontend() {
  return the_window.start();
}

}  // namespace vpc
