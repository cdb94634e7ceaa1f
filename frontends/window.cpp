// The window front-end: an SDL2 window as the virtual PC's monitor, its keyboard, and the
// speaker on SDL2 audio, at the pace of a period machine.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/frontend_settings.h"
#include "frontends/frontends.h"
#include "frontends/paced_frontend.h"
#include "frontends/window_icon.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace vpc {

namespace {

// The monitor's picture: 4:3, as 640 x 480 square pixels at scale 1.
constexpr int MONITOR_WIDTH_PX = 640;
constexpr int MONITOR_HEIGHT_PX = 480;
constexpr int DEFAULT_REFRESH_HZ = 60;
// Pictures per second at most, whatever the display's refresh: the animation changes the screen
// at every sweep, and a picture at every refresh would cost a software renderer more processor
// time than the emulated machine itself.
constexpr int MAX_PICTURES_PER_S = 20;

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

// Where the 4:3 picture goes in a window of this size: the largest integer scale that fits,
// centred, or, in a window smaller than the picture, the largest 4:3 rectangle.
SDL_Rect picture_rect(int window_w, int window_h) {
  int scale = std::min(window_w / MONITOR_WIDTH_PX, window_h / MONITOR_HEIGHT_PX);
  int w = 0;
  int h = 0;
  if (scale >= 1) {
    w = MONITOR_WIDTH_PX * scale;
    h = MONITOR_HEIGHT_PX * scale;
  } else if (window_w * MONITOR_HEIGHT_PX <= window_h * MONITOR_WIDTH_PX) {
    w = window_w;
    h = window_w * MONITOR_HEIGHT_PX / MONITOR_WIDTH_PX;
  } else {
    h = window_h;
    w = window_h * MONITOR_WIDTH_PX / MONITOR_HEIGHT_PX;
  }
  return SDL_Rect{(window_w - w) / 2, (window_h - h) / 2, w, h};
}

// Whether the current renderer is OpenGL drawn by the processor (Mesa's llvmpipe or softpipe).
bool renders_in_software_gl() {
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
  if (SDL_GL_GetCurrentContext() == nullptr) {
    return false;
  }
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) {
    return false;
  }
  const auto* name = reinterpret_cast<const char*>(get_string(GL_RENDERER_NAME));
  return name != nullptr &&
         (std::strstr(name, "llvmpipe") != nullptr || std::strstr(name, "softpipe") != nullptr ||
          std::strstr(name, "Software") != nullptr);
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

int64_t present_interval_ns(int refresh_hz) {
  return 1'000'000'000 / std::min(refresh_hz, MAX_PICTURES_PER_S);
}

class WindowFrontend final : public PacedFrontend {
 public:
  WindowFrontend() : PacedFrontend(present_interval_ns(DEFAULT_REFRESH_HZ)) {}

 private:
  bool open() override;
  void read_input() override;
  void wait_for_input(int timeout_ms) override;
  bool present(const ScreenView& view) override;
  void close_device() override;

  void handle_event(const SDL_Event& event);
  void handle_key_down(const SDL_KeyboardEvent& key);
  void handle_text(const char* text);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0;
  int texture_h_ = 0;
  std::vector<uint32_t> rgb_;
  bool drop_next_text_ = false;  // the key down before it was taken whole
};

bool WindowFrontend::open() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // A desktop is there only where a display server is named; SDL would otherwise fall back to
  // its invisible offscreen driver and the program would wait on a window nobody sees.
  if (!window_missing().empty()) {
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
      std::strcmp(driver, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  int scale = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    scale = std::max(1, std::min(usable.w / MONITOR_WIDTH_PX, usable.h / MONITOR_HEIGHT_PX));
  }
  const FrontendSettings& asked = frontend_settings();
  const int width_px = asked.window_width_px > 0 ? asked.window_width_px : MONITOR_WIDTH_PX * scale;
  const int height_px =
      asked.window_height_px > 0 ? asked.window_height_px : MONITOR_HEIGHT_PX * scale;
  window_ = SDL_CreateWindow("Spheratron", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_px,
                             height_px,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (asked.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  set_window_icon(window_);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr && renders_in_software_gl()) {
    // A software OpenGL (no graphics card, as under a virtual X server) costs several threads'
    // time per picture; SDL's own software renderer does the same work far cheaper.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // And the window's own framebuffer must not go through that OpenGL either.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (renderer_ == nullptr) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    set_present_interval_ns(present_interval_ns(mode.refresh_rate));
  }
  SDL_StartTextInput();
  start_pacing();
  begin();
  return true;
}

void WindowFrontend::close_device() {
  if (texture_ != nullptr) {
    SDL_DestroyTexture(texture_);
    texture_ = nullptr;
  }
  if (renderer_ != nullptr) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    // And the window's own framebuffer must not go through that OpenGL either.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SDL_Quit();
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
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    redraw();
    return;
  }
  if (mods.ctrl && !mods.alt && (sym == SDLK_F11 || sym == SDLK_F12)) {
    if (sym == SDLK_F11) {
      pacer().slower();
    } else {
      pacer().faster();
    }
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
        redraw();
      }
      break;
    case SDL_KEYDOWN:
      handle_key_down(event.key);
      break;
    case SDL_TEXTINPUT:
      handle_text(event.text.text);
      break;
    default:
      break;
  }
}

void WindowFrontend::read_input() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    handle_event(event);
  }
}

void WindowFrontend::wait_for_input(int timeout_ms) {
  // SDL's wait wakes for its own events only: with nothing due, it still looks around now and
  // then.
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms < 0 ? MAX_WAKE_WAIT_MS : timeout_ms) != 0) {
    handle_event(event);
  }
}

bool WindowFrontend::present(const ScreenView& /*view*/) {
  int w = 0;
  int h = 0;
  render_rgb(rgb_, w, h);
  if (w <= 0 || h <= 0) {
    return false;
  }
  int out_w = 0;
  int out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_Rect dest = picture_rect(out_w, out_h);
  // At a whole scale, the same on both axes (the 480-line modes), the picture is enlarged here,
  // far cheaper than a general scaler; other modes are stretched by the renderer.
  const int scale = dest.w / w;
  const bool whole = scale >= 1 && dest.w == w * scale && dest.h == h * scale;
  const int tex_w = whole ? dest.w : w;
  const int tex_h = whole ? dest.h : h;
  if (texture_ == nullptr || tex_w != texture_w_ || tex_h != texture_h_) {
    if (texture_ != nullptr) {
      SDL_DestroyTexture(texture_);
    }
    // 0x00RRGGBB, as render_rgb gives it; copied, never blended.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 tex_w, tex_h);
    if (texture_ != nullptr) {
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    }
    texture_w_ = tex_w;
    texture_h_ = tex_h;
  }
  if (texture_ == nullptr) {
    return false;
  }
  void* locked = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &locked, &pitch) != 0) {
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(locked);
  for (int y = 0; y < h; ++y) {
    const uint32_t* src = rgb_.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    if (!whole) {
      std::memcpy(bytes + static_cast<size_t>(y) * static_cast<size_t>(pitch), src,
                  static_cast<size_t>(w) * sizeof(uint32_t));
      continue;
    }
    auto* first = reinterpret_cast<uint32_t*>(bytes + static_cast<size_t>(y * scale) *
                                                          static_cast<size_t>(pitch));
    for (int x = 0; x < w; ++x) {
      std::fill_n(first + x * scale, scale, src[x]);
    }
    for (int k = 1; k < scale; ++k) {
      std::memcpy(bytes + static_cast<size_t>(y * scale + k) * static_cast<size_t>(pitch), first,
                  static_cast<size_t>(tex_w) * sizeof(uint32_t));
    }
  }
  SDL_UnlockTexture(texture_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  return true;
}

WindowFrontend the_window;

}  // namespace

std::string_view window_missing() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    return "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  }
  return {};
}

bool start_window_frontend() {
  return the_window.start();
}

}  // namespace vpc
