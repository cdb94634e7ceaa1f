#include "frontends/window/monitor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace vpc {

namespace {

constexpr int WEIGHT_ONE = 256;
constexpr int WEIGHT_BITS = 8;

// The "crt" look's beam, in line pitches (the distance between two source lines' centres): its
// profile exp(-(d/sigma)^2) has sigma CRT_SIGMA_DARK for a black line and CRT_SIGMA_BRIGHT for a
// white one, so a bright line fills more of the gap to the next; beyond CRT_BEAM_REACH_LINES it
// gives no light.
constexpr double CRT_SIGMA_DARK = 0.30;
constexpr double CRT_SIGMA_BRIGHT = 0.45;
constexpr double CRT_BEAM_REACH_LINES = 1.0;
// Scanlines at full strength from this many device pixels per source line, none below the other.
constexpr double CRT_FULL_SCANLINES_PX = 2.5;
constexpr double CRT_NO_SCANLINES_PX = 1.5;
// The beam's weights are kept for this many brightness levels of a line.
constexpr int CRT_LEVELS = 64;
// The glow: the bright parts (each channel times the pixel's brightness squared) blurred by a
// [1 4 6 4 1] / 16 across and [1 2 1] / 4 down, in source pixels, added at this weight.
constexpr float CRT_GLOW_WEIGHT = 0.20F;
// The beams' light is brought down by what the glow adds to a bright line, half its weight, so
// that the picture is about as bright as sharp.
constexpr double CRT_BEAM_GAIN = 1.0 - CRT_GLOW_WEIGHT / 2.0;
constexpr int CRT_GLOW_REACH_X = 2;
constexpr int CRT_GLOW_REACH_Y = 1;
constexpr float CRT_GLOW_ACROSS[2 * CRT_GLOW_REACH_X + 1] = {1.0F / 16, 4.0F / 16, 6.0F / 16,
                                                             4.0F / 16, 1.0F / 16};
constexpr float CRT_GLOW_DOWN[2 * CRT_GLOW_REACH_Y + 1] = {0.25F, 0.5F, 0.25F};
// The softening across: [1/4 1/2 1/4] in source pixels.
constexpr int CRT_SOFT_REACH_X = 1;
// How far a changed source pixel reaches in the output: across, the glow's blur (wider than the
// softening); down, the beam's reach beyond its line's edges (from its centre, half a line less)
// and the glow's.
constexpr int CRT_REACH_X = CRT_GLOW_REACH_X;
constexpr int CRT_REACH_Y = 1;
static_assert(CRT_REACH_Y >= CRT_GLOW_REACH_Y && CRT_REACH_Y + 0.5 >= CRT_BEAM_REACH_LINES);

float brightness_of(float r, float g, float b) {
  return std::max({r, g, b}) * (1.0F / 255.0F);
}

// sum[i] += weight[i] * value[i]: one channel of a row of pixels (a loop the compiler
// vectorises when it stands alone).
void add_products(float* sum, const float* weight, const float* value, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    sum[i] += weight[i] * value[i];
  }
}

// The glow's weight of each pixel of a row, from the weights down and across (each in 1/256).
void glow_weights(float* weight, int wy, const int* wx, size_t n) {
  constexpr float AREA_ONE = 1.0F / (WEIGHT_ONE * WEIGHT_ONE);
  for (size_t i = 0; i < n; ++i) {
    weight[i] = CRT_GLOW_WEIGHT * AREA_ONE * static_cast<float>(wy * wx[i]);
  }
}

// A row of pixels from its channels' sums, each clamped to 0..255 and rounded.
void pack_row(uint32_t* out, const float* r, const float* g, const float* b, size_t n,
              PixelPacking packing) {
  const auto channel = [](float value, int shift) {
    // Rounded half up, then clamped to 0..255: the same as clamping first and rounding (a value
    // below 0 rounds to 0 or below, one above 255 to 255 or above), and a loop the compiler
    // vectorises, where the float comparisons of a clamp kept it from doing so. The sums are
    // within a few times 255, far inside an int.
    const int rounded = static_cast<int>(value + 0.5F);
    const int low = rounded < 0 ? 0 : rounded;
    return static_cast<uint32_t>(low > 255 ? 255 : low) << shift;
  };
  for (size_t i = 0; i < n; ++i) {
    out[i] = channel(r[i], packing.red_shift) | channel(g[i], packing.green_shift) |
             channel(b[i], packing.blue_shift);
  }
}

}  // namespace

PixelRect rect_union(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) {
    return b;
  }
  if (b.empty()) {
    return a;
  }
  const int x0 = std::min(a.x, b.x);
  const int y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w);
  const int y1 = std::max(a.y + a.h, b.y + b.h);
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

PixelRect picture_rect(int window_w, int window_h) {
  int w = window_w;
  int h = window_w * MONITOR_HEIGHT_PX / MONITOR_WIDTH_PX;
  if (h > window_h) {
    h = window_h;
    w = window_h * MONITOR_WIDTH_PX / MONITOR_HEIGHT_PX;
  }
  return PixelRect{(window_w - w) / 2, (window_h - h) / 2, w, h};
}

WindowSize minimum_window_size(int picture_w) {
  const int w = std::max(MONITOR_WIDTH_PX, picture_w);
  return WindowSize{w, w * MONITOR_HEIGHT_PX / MONITOR_WIDTH_PX};
}

WindowSize default_window_size(int usable_w, int usable_h) {
  const int scale =
      std::max(1, std::min(usable_w / MONITOR_WIDTH_PX, usable_h / MONITOR_HEIGHT_PX));
  return WindowSize{MONITOR_WIDTH_PX * scale, MONITOR_HEIGHT_PX * scale};
}

WindowSize window_within(WindowSize asked, WindowSize usable) {
  if (asked.w <= usable.w && asked.h <= usable.h) {
    return asked;
  }
  const int w = std::min({asked.w, usable.w, asked.h * MONITOR_WIDTH_PX / MONITOR_HEIGHT_PX,
                          usable.h * MONITOR_WIDTH_PX / MONITOR_HEIGHT_PX});
  const WindowSize four_three{w, w * MONITOR_HEIGHT_PX / MONITOR_WIDTH_PX};
  if (four_three.w >= MONITOR_WIDTH_PX && four_three.h >= MONITOR_HEIGHT_PX) {
    return four_three;
  }
  return WindowSize{std::min(asked.w, usable.w), std::min(asked.h, usable.h)};
}

std::string window_title(double speed_factor) {
  char speed[32];
  if (speed_factor >= 1.0) {
    std::snprintf(speed, sizeof speed, "%gx", speed_factor);
  } else {
    std::snprintf(speed, sizeof speed, "1/%gx", 1.0 / speed_factor);
  }
  return std::string("Spheratron - ") + speed;
}

void SharpScaler::Axis::configure(int source_n, int output_n) {
  source = source_n;
  first.assign(static_cast<size_t>(output_n), 0);
  weights_at.assign(static_cast<size_t>(output_n) + 1, 0);
  weights.clear();
  // In units of 1 / (source_n * output_n): output pixel i covers [i * source_n, (i + 1) *
  // source_n), source pixel s covers [s * output_n, (s + 1) * output_n).
  const int64_t src_n = source_n;
  const int64_t out_n = output_n;
  for (int i = 0; i < output_n; ++i) {
    const int64_t begin = i * src_n;
    const int64_t end = begin + src_n;
    const auto s0 = static_cast<int>(begin / out_n);
    const auto s1 = static_cast<int>(std::min<int64_t>((end + out_n - 1) / out_n, src_n));
    first[static_cast<size_t>(i)] = s0;
    weights_at[static_cast<size_t>(i)] = static_cast<int>(weights.size());
    int given = 0;
    for (int s = s0; s < s1; ++s) {
      const int64_t overlap = std::min(end, (s + 1) * out_n) - std::max(begin, s * out_n);
      int weight = static_cast<int>((overlap * WEIGHT_ONE + src_n / 2) / src_n);
      if (s == s1 - 1) {
        weight = WEIGHT_ONE - given;  // the weights sum to exactly one
      }
      given += weight;
      weights.push_back(static_cast<uint16_t>(weight));
    }
  }
  weights_at[static_cast<size_t>(output_n)] = static_cast<int>(weights.size());
}

void SharpScaler::configure(int source_w, int source_h, int output_w, int output_h) {
  x_.configure(source_w, output_w);
  y_.configure(source_h, output_h);
}

bool SharpScaler::configured_for(int source_w, int source_h, int output_w_px,
                                 int output_h_px) const {
  return x_.source == source_w && y_.source == source_h && output_w() == output_w_px &&
         output_h() == output_h_px;
}

PixelRect SharpScaler::output_rect(const PixelRect& source) const {
  const int64_t out_w = output_w();
  const int64_t out_h = output_h();
  if (source.empty() || x_.source <= 0 || y_.source <= 0) {
    return {};
  }
  // Output pixel i covers source [i * s / o, (i + 1) * s / o): it meets source pixels [a, b)
  // when i * s < b * o and (i + 1) * s > a * o.
  auto range = [](int64_t a, int64_t b, int64_t s, int64_t o, int& begin, int& count) {
    const int64_t first = a * o / s;
    const int64_t last = std::min<int64_t>((b * o + s - 1) / s, o);
    begin = static_cast<int>(first);
    count = static_cast<int>(last - first);
  };
  PixelRect out;
  range(std::max(0, source.x), std::min(x_.source, source.x + source.w), x_.source, out_w, out.x,
        out.w);
  range(std::max(0, source.y), std::min(y_.source, source.y + source.h), y_.source, out_h, out.y,
        out.h);
  return out.empty() ? PixelRect{} : out;
}

void SharpScaler::scale(const uint32_t* source, const PixelRect& area, uint32_t* out,
                        int out_pitch_px, PixelPacking packing) const {
  const auto pack = [&](uint32_t r, uint32_t g, uint32_t b) {
    return (r << packing.red_shift) | (g << packing.green_shift) | (b << packing.blue_shift);
  };
  const auto source_w = static_cast<size_t>(x_.source);
  for (int oy = area.y; oy < area.y + area.h; ++oy) {
    const int ny = y_.count(oy);
    const uint16_t* wy = y_.weights.data() + y_.weights_at[static_cast<size_t>(oy)];
    const uint32_t* top =
        source + static_cast<size_t>(y_.first[static_cast<size_t>(oy)]) * source_w;
    uint32_t* line = out + static_cast<std::ptrdiff_t>(oy) * out_pitch_px;
    for (int ox = area.x; ox < area.x + area.w; ++ox) {
      const int nx = x_.count(ox);
      const int sx = x_.first[static_cast<size_t>(ox)];
      const uint16_t* wx = x_.weights.data() + x_.weights_at[static_cast<size_t>(ox)];
      // Inside a source pixel (or an even area) nothing blends.
      const uint32_t first = top[sx];
      bool even = true;
      for (int j = 0; j < ny && even; ++j) {
        const uint32_t* row = top + static_cast<size_t>(j) * source_w + sx;
        for (int i = 0; i < nx; ++i) {
          if (row[i] != first) {
            even = false;
            break;
          }
        }
      }
      if (even) {
        line[ox] = pack((first >> 16) & 0xFF, (first >> 8) & 0xFF, first & 0xFF);
        continue;
      }
      uint32_t r = 0;
      uint32_t g = 0;
      uint32_t b = 0;
      for (int j = 0; j < ny; ++j) {
        const uint32_t* row = top + static_cast<size_t>(j) * source_w + sx;
        for (int i = 0; i < nx; ++i) {
          const uint32_t w = uint32_t{wy[j]} * wx[i];
          r += w * ((row[i] >> 16) & 0xFF);
          g += w * ((row[i] >> 8) & 0xFF);
          b += w * (row[i] & 0xFF);
        }
      }
      constexpr int SHIFT = 2 * WEIGHT_BITS;
      constexpr uint32_t HALF = 1u << (SHIFT - 1);
      line[ox] = pack((r + HALF) >> SHIFT, (g + HALF) >> SHIFT, (b + HALF) >> SHIFT);
    }
  }
}

double CrtScaler::scanline_strength(double pixels_per_line) {
  const double x = std::clamp(
      (pixels_per_line - CRT_NO_SCANLINES_PX) / (CRT_FULL_SCANLINES_PX - CRT_NO_SCANLINES_PX), 0.0,
      1.0);
  return x * x * (3.0 - 2.0 * x);
}

bool CrtScaler::configured_for(int source_w, int source_h, int output_w_px, int output_h_px) const {
  return sharp_.configured_for(source_w, source_h, output_w_px, output_h_px);
}

void CrtScaler::configure(int source_w, int source_h, int output_w_px, int output_h_px) {
  sharp_.configure(source_w, source_h, output_w_px, output_h_px);
  source_w_ = source_w;
  source_h_ = source_h;
  const size_t pixels = static_cast<size_t>(source_w) * static_cast<size_t>(source_h) * 3;
  soft_.assign(pixels, 0.0F);
  glow_.assign(pixels, 0.0F);
  bright_.assign(pixels, 0.0F);
  const double pitch = static_cast<double>(source_h) / output_h_px;  // source lines per row
  const double strength = scanline_strength(1.0 / pitch);
  row_first_line_.assign(static_cast<size_t>(output_h_px), 0);
  row_lines_.assign(static_cast<size_t>(output_h_px), 0);
  row_weights_.clear();
  row_weights_at_.assign(static_cast<size_t>(output_h_px) + 1, 0);
  const double reach = strength > 0.0 ? CRT_BEAM_REACH_LINES : 0.0;
  // The beam's profile integrated up to x line pitches from a line's centre, erf(x / sigma), at
  // every level. A row's bottom edge is the next row's top edge, and the beam's reach cuts many
  // rows' edges at the same +-1 pitch: the values of this row and the one before are kept, so
  // that each is worked out once (the same argument, the same value).
  struct Erfs {
    double x;
    std::array<double, CRT_LEVELS> at_level;
  };
  std::array<double, CRT_LEVELS> sigma{};
  for (int q = 0; q < CRT_LEVELS; ++q) {
    const double level = static_cast<double>(q) / (CRT_LEVELS - 1);
    sigma[static_cast<size_t>(q)] = CRT_SIGMA_DARK + (CRT_SIGMA_BRIGHT - CRT_SIGMA_DARK) * level;
  }
  std::vector<Erfs> previous_row, this_row;
  const auto same = [](double x, double y) { return x == y && std::signbit(x) == std::signbit(y); };
  const auto erfs_at = [&](double x) {
    for (const Erfs& e : this_row) {
      if (same(e.x, x)) {
        return e.at_level;
      }
    }
    for (const Erfs& e : previous_row) {
      if (same(e.x, x)) {
        this_row.push_back(e);
        return e.at_level;
      }
    }
    Erfs made{x, {}};
    for (size_t q = 0; q < CRT_LEVELS; ++q) {
      made.at_level[q] = std::erf(x / sigma[q]);
    }
    this_row.push_back(made);
    return made.at_level;
  };
  for (int r = 0; r < output_h_px; ++r) {
    std::swap(previous_row, this_row);
    this_row.clear();
    const double v0 = r * pitch;
    const double v1 = (r + 1) * pitch;
    // The lines whose light reaches the row: the sharp picture's (those it overlaps), and the
    // beams' within their reach of it.
    const int first = std::max(0, static_cast<int>(std::floor(v0 - reach)));
    const int last = std::min(source_h - 1, static_cast<int>(std::ceil(v1 + reach)) - 1);
    row_weights_at_[static_cast<size_t>(r)] = row_weights_.size();
    for (int j = first; j <= last; ++j) {
      const double overlap = std::max(0.0, std::min(v1, j + 1.0) - std::max(v0, double(j)));
      const double sharp_weight = overlap / pitch;
      // From the line's centre, cut at the beam's reach.
      const double a = std::clamp(v0 - (j + 0.5), -CRT_BEAM_REACH_LINES, CRT_BEAM_REACH_LINES);
      const double b = std::clamp(v1 - (j + 0.5), -CRT_BEAM_REACH_LINES, CRT_BEAM_REACH_LINES);
      const std::array<double, CRT_LEVELS> erf_a = erfs_at(a);
      const std::array<double, CRT_LEVELS> erf_b = erfs_at(b);
      for (size_t q = 0; q < CRT_LEVELS; ++q) {
        // The beam's light over the row's height, as a share of the line's whole light (the
        // Gaussian's integral, sigma * sqrt(pi)), per source line of the row's height: a line
        // gives as much light in all as it does sharp.
        const double beam = (erf_b[q] - erf_a[q]) / (2.0 * pitch);
        row_weights_.push_back(static_cast<float>(
            CRT_BEAM_GAIN * ((1.0 - strength) * sharp_weight + strength * beam)));
      }
    }
    // The lines at either end that give the row no light at any brightness (beyond the beam's
    // reach, the beam's light is nothing) are left out: the row is drawn from fewer.
    const size_t at = row_weights_at_[static_cast<size_t>(r)];
    const auto dark = [&](int j) {
      const auto begin =
          row_weights_.begin() +
          static_cast<std::ptrdiff_t>(at + static_cast<size_t>(j - first) * CRT_LEVELS);
      return std::all_of(begin, begin + CRT_LEVELS, [](float weight) { return weight == 0.0F; });
    };
    int lit_first = first;
    int lit_last = last;
    while (lit_last > lit_first && dark(lit_last)) {
      --lit_last;
    }
    while (lit_first < lit_last && dark(lit_first)) {
      ++lit_first;
    }
    row_weights_.erase(
        row_weights_.begin() + static_cast<std::ptrdiff_t>(
                                   at + static_cast<size_t>(lit_last + 1 - first) * CRT_LEVELS),
        row_weights_.end());
    row_weights_.erase(
        row_weights_.begin() + static_cast<std::ptrdiff_t>(at),
        row_weights_.begin() +
            static_cast<std::ptrdiff_t>(at + static_cast<size_t>(lit_first - first) * CRT_LEVELS));
    row_first_line_[static_cast<size_t>(r)] = lit_first;
    row_lines_[static_cast<size_t>(r)] = lit_last - lit_first + 1;
  }
  row_weights_at_[static_cast<size_t>(output_h_px)] = row_weights_.size();
  max_row_lines_ = output_h_px > 0 ? *std::max_element(row_lines_.begin(), row_lines_.end()) : 0;
}

void CrtScaler::update_source(const uint32_t* source, const PixelRect& changed) {
  const int w = source_w_;
  const int h = source_h_;
  const int x0 = std::clamp(changed.x, 0, w);
  const int x1 = std::clamp(changed.x + changed.w, 0, w);
  const int y0 = std::clamp(changed.y, 0, h);
  const int y1 = std::clamp(changed.y + changed.h, 0, h);
  if (x0 >= x1 || y0 >= y1) {
    return;
  }
  auto at = [w](int x, int y) { return (static_cast<size_t>(y) * static_cast<size_t>(w) + x) * 3; };
  auto channel = [](uint32_t p, int c) { return static_cast<float>((p >> (16 - 8 * c)) & 0xFF); };
  // The bright parts, of the changed pixels.
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = source[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
      const float r = channel(p, 0);
      const float g = channel(p, 1);
      const float b = channel(p, 2);
      const float level = brightness_of(r, g, b);
      float* out = &bright_[at(x, y)];
      out[0] = r * level * level;
      out[1] = g * level * level;
      out[2] = b * level * level;
    }
  }
  // The softened pixels, a pixel around the change across (the picture's edge repeated).
  for (int y = y0; y < y1; ++y) {
    const uint32_t* row = source + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int x = std::max(0, x0 - CRT_SOFT_REACH_X); x < std::min(w, x1 + CRT_SOFT_REACH_X); ++x) {
      const uint32_t left = row[std::max(0, x - 1)];
      const uint32_t here = row[x];
      const uint32_t right = row[std::min(w - 1, x + 1)];
      float* out = &soft_[at(x, y)];
      for (int c = 0; c < 3; ++c) {
        out[c] = 0.25F * channel(left, c) + 0.5F * channel(here, c) + 0.25F * channel(right, c);
      }
    }
  }
  // The glow, within the blur's reach of the change (beyond the picture: black).
  const auto glow_at_edge = [&](int x, int y) {
    float sum[3] = {0.0F, 0.0F, 0.0F};
    for (int dy = -CRT_GLOW_REACH_Y; dy <= CRT_GLOW_REACH_Y; ++dy) {
      const int sy = y + dy;
      if (sy < 0 || sy >= h) {
        continue;
      }
      for (int dx = -CRT_GLOW_REACH_X; dx <= CRT_GLOW_REACH_X; ++dx) {
        const int sx = x + dx;
        if (sx < 0 || sx >= w) {
          continue;
        }
        const float k =
            CRT_GLOW_DOWN[dy + CRT_GLOW_REACH_Y] * CRT_GLOW_ACROSS[dx + CRT_GLOW_REACH_X];
        const float* in = &bright_[at(sx, sy)];
        sum[0] += k * in[0];
        sum[1] += k * in[1];
        sum[2] += k * in[2];
      }
    }
    float* out = &glow_[at(x, y)];
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
  };
  // Inside the picture by the blur's reach: the same sums in the same order, with nothing to
  // leave out.
  const auto glow_inside = [&](int x, int y) {
    float sum[3] = {0.0F, 0.0F, 0.0F};
    for (int dy = -CRT_GLOW_REACH_Y; dy <= CRT_GLOW_REACH_Y; ++dy) {
      const float* in = &bright_[at(x - CRT_GLOW_REACH_X, y + dy)];
      for (int dx = 0; dx <= 2 * CRT_GLOW_REACH_X; ++dx) {
        const float k = CRT_GLOW_DOWN[dy + CRT_GLOW_REACH_Y] * CRT_GLOW_ACROSS[dx];
        sum[0] += k * in[3 * dx];
        sum[1] += k * in[3 * dx + 1];
        sum[2] += k * in[3 * dx + 2];
      }
    }
    float* out = &glow_[at(x, y)];
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
  };
  const int gx0 = std::max(0, x0 - CRT_GLOW_REACH_X);
  const int gx1 = std::min(w, x1 + CRT_GLOW_REACH_X);
  const int inside_x0 = std::min(gx1, std::max(gx0, CRT_GLOW_REACH_X));
  const int inside_x1 = std::max(inside_x0, std::min(gx1, w - CRT_GLOW_REACH_X));
  for (int y = std::max(0, y0 - CRT_GLOW_REACH_Y); y < std::min(h, y1 + CRT_GLOW_REACH_Y); ++y) {
    if (y < CRT_GLOW_REACH_Y || y >= h - CRT_GLOW_REACH_Y) {
      for (int x = gx0; x < gx1; ++x) {
        glow_at_edge(x, y);
      }
      continue;
    }
    for (int x = gx0; x < inside_x0; ++x) {
      glow_at_edge(x, y);
    }
    for (int x = inside_x0; x < inside_x1; ++x) {
      glow_inside(x, y);
    }
    for (int x = inside_x1; x < gx1; ++x) {
      glow_at_edge(x, y);
    }
  }
}

PixelRect CrtScaler::output_rect(const PixelRect& source) const {
  if (source.empty()) {
    return {};
  }
  return sharp_.output_rect(PixelRect{source.x - CRT_REACH_X, source.y - CRT_REACH_Y,
                                      source.w + 2 * CRT_REACH_X, source.h + 2 * CRT_REACH_Y});
}

void CrtScaler::scale(const PixelRect& area, uint32_t* out, int out_pitch_px,
                      PixelPacking packing) const {
  if (area.empty()) {
    return;
  }
  const SharpScaler::Axis& ax = sharp_.x_;
  const SharpScaler::Axis& ay = sharp_.y_;
  const auto w = static_cast<size_t>(source_w_);
  const auto n = static_cast<size_t>(area.w);
  // Every output pixel is given as many source pixels across as the one with the most, those
  // beyond its own with weight 0: adding nothing leaves a sum as it is (every term here is at
  // least +0), so each pixel's sums are what its own taps give, in the same order, and the loops
  // run over the pixels of a row, each pixel's sum on its own.
  size_t taps = 0;
  for (size_t i = 0; i < n; ++i) {
    taps = std::max(taps, static_cast<size_t>(ax.count(area.x + static_cast<int>(i))));
  }
  tap_at_.assign(taps * n, 0);
  tap_weight_.assign(taps * n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int ox = area.x + static_cast<int>(i);
    const int nx = ax.count(ox);
    const int first = ax.first[static_cast<size_t>(ox)];
    const uint16_t* wx = ax.weights.data() + ax.weights_at[static_cast<size_t>(ox)];
    for (size_t t = 0; t < taps; ++t) {
      const bool own = static_cast<int>(t) < nx;
      tap_at_[t * n + i] = 3 * (own ? first + static_cast<int>(t) : first);
      tap_weight_[t * n + i] = own ? wx[t] : 0;
    }
  }
  // A row takes the light of a few consecutive lines, and the rows' first lines only go down: a
  // ring of as many lines as a row takes holds every line it needs, each line made once.
  int glow_ring = 0;
  for (int oy = area.y; oy < area.y + area.h; ++oy) {
    glow_ring = std::max(glow_ring, ay.count(oy));
  }
  const size_t beam_planes = 3;
  const size_t glow_planes = 3 * taps;
  const auto prepare = [n](Lines& lines, int ring, size_t planes) {
    lines.planes.resize(static_cast<size_t>(ring) * planes * n);
    lines.line.assign(static_cast<size_t>(ring), -1);
  };
  prepare(beam_lines_, max_row_lines_, beam_planes);
  prepare(glow_lines_, glow_ring, glow_planes);
  line_level_.resize(static_cast<size_t>(max_row_lines_) * n);
  // The slot that holds this source line, and whether it must be made.
  const auto slot_of = [](Lines& lines, int source_line, bool& make) {
    const size_t slot = static_cast<size_t>(source_line) % lines.line.size();
    make = lines.line[slot] != source_line;
    lines.line[slot] = source_line;
    return slot;
  };
  const auto beam_line = [&](int source_line) {
    bool make = false;
    const size_t slot = slot_of(beam_lines_, source_line, make);
    float* r = &beam_lines_.planes[slot * beam_planes * n];
    float* g = r + n;
    float* b = g + n;
    int* level_of = &line_level_[slot * n];
    if (make) {
      const float* soft = &soft_[static_cast<size_t>(source_line) * w * 3];
      std::fill_n(r, 3 * n, 0.0F);
      for (size_t t = 0; t < taps; ++t) {
        const int* at = &tap_at_[t * n];
        const int* wx = &tap_weight_[t * n];
        for (size_t i = 0; i < n; ++i) {
          const float weight = static_cast<float>(wx[i]) * (1.0F / WEIGHT_ONE);
          const float* in = soft + at[i];
          r[i] += weight * in[0];
          g[i] += weight * in[1];
          b[i] += weight * in[2];
        }
      }
      for (size_t i = 0; i < n; ++i) {
        // Rounded to the nearest level: the brightness is not negative.
        level_of[i] = static_cast<int>(brightness_of(r[i], g[i], b[i]) * (CRT_LEVELS - 1) + 0.5F);
      }
    }
    return slot;
  };
  const auto glow_line = [&](int source_line) {
    bool make = false;
    const size_t slot = slot_of(glow_lines_, source_line, make);
    float* planes = &glow_lines_.planes[slot * glow_planes * n];
    if (make) {
      const float* glow = &glow_[static_cast<size_t>(source_line) * w * 3];
      for (size_t t = 0; t < taps; ++t) {
        const int* at = &tap_at_[t * n];
        float* r = planes + 3 * t * n;
        float* g = r + n;
        float* b = g + n;
        for (size_t i = 0; i < n; ++i) {
          const float* in = glow + at[i];
          r[i] = in[0];
          g[i] = in[1];
          b[i] = in[2];
        }
      }
    }
    return planes;
  };
  row_sum_.resize(3 * n);
  row_weight_.resize(n);
  float* sum_r = row_sum_.data();
  float* sum_g = sum_r + n;
  float* sum_b = sum_g + n;
  float* weight = row_weight_.data();
  for (int oy = area.y; oy < area.y + area.h; ++oy) {
    const auto row = static_cast<size_t>(oy);
    const int first_line = row_first_line_[row];
    const auto lines = static_cast<size_t>(row_lines_[row]);
    const float* weights = row_weights_.data() + row_weights_at_[row];
    std::fill_n(sum_r, 3 * n, 0.0F);
    for (size_t k = 0; k < lines; ++k) {
      const size_t slot = beam_line(first_line + static_cast<int>(k));
      const float* r = &beam_lines_.planes[slot * beam_planes * n];
      const float* g = r + n;
      const float* b = g + n;
      const int* level_of = &line_level_[slot * n];
      const float* beams = weights + k * CRT_LEVELS;
      for (size_t i = 0; i < n; ++i) {
        weight[i] = beams[level_of[i]];
      }
      add_products(sum_r, weight, r, n);
      add_products(sum_g, weight, g, n);
      add_products(sum_b, weight, b, n);
    }
    const int glow_first = ay.first[row];
    const int glow_count = ay.count(oy);
    const uint16_t* glow_wy = ay.weights.data() + ay.weights_at[row];
    for (int j = 0; j < glow_count; ++j) {
      const float* planes = glow_line(glow_first + j);
      const int wy = glow_wy[j];
      for (size_t t = 0; t < taps; ++t) {
        const int* wx = &tap_weight_[t * n];
        const float* r = planes + 3 * t * n;
        const float* g = r + n;
        const float* b = g + n;
        glow_weights(weight, wy, wx, n);
        add_products(sum_r, weight, r, n);
        add_products(sum_g, weight, g, n);
        add_products(sum_b, weight, b, n);
      }
    }
    pack_row(out + static_cast<std::ptrdiff_t>(oy) * out_pitch_px + area.x, sum_r, sum_g, sum_b, n,
             packing);
  }
}

}  // namespace vpc
