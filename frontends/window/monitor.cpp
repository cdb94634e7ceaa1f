#include "frontends/window/monitor.h"

#include <algorithm>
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
  for (int r = 0; r < output_h_px; ++r) {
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
      for (int q = 0; q < CRT_LEVELS; ++q) {
        const double level = static_cast<double>(q) / (CRT_LEVELS - 1);
        const double sigma = CRT_SIGMA_DARK + (CRT_SIGMA_BRIGHT - CRT_SIGMA_DARK) * level;
        // The beam's light over the row's height, as a share of the line's whole light (the
        // Gaussian's integral, sigma * sqrt(pi)), per source line of the row's height: a line
        // gives as much light in all as it does sharp.
        const double beam = (std::erf(b / sigma) - std::erf(a / sigma)) / (2.0 * pitch);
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
  for (int y = std::max(0, y0 - CRT_GLOW_REACH_Y); y < std::min(h, y1 + CRT_GLOW_REACH_Y); ++y) {
    for (int x = std::max(0, x0 - CRT_GLOW_REACH_X); x < std::min(w, x1 + CRT_GLOW_REACH_X); ++x) {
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
  constexpr float AREA_ONE = 1.0F / (WEIGHT_ONE * WEIGHT_ONE);
  const auto pack = [&](float value, int shift) {
    // As std::clamp, written so that it compiles to no branch.
    const float clamped = std::min(std::max(value, 0.0F), 255.0F);
    return static_cast<uint32_t>(clamped + 0.5F) << shift;  // rounded: clamped is not negative
  };
  // A row takes the light of up to max_row_lines_ consecutive lines, and the rows' first lines
  // only go down: a ring of that many lines holds every line a row needs, each made once.
  const auto ring = static_cast<size_t>(max_row_lines_);
  line_colour_.resize(ring * n * 3);
  line_level_.resize(ring * n);
  slot_line_.assign(ring, -1);
  const auto softened_line = [&](int source_line) {
    const size_t slot = static_cast<size_t>(source_line) % ring;
    if (slot_line_[slot] == source_line) {
      return slot;
    }
    slot_line_[slot] = source_line;
    const float* soft_line = &soft_[static_cast<size_t>(source_line) * w * 3];
    float* colour = &line_colour_[slot * n * 3];
    int* level_of = &line_level_[slot * n];
    for (size_t i = 0; i < n; ++i) {
      const auto ox = static_cast<size_t>(area.x) + i;
      const int nx = ax.count(static_cast<int>(ox));
      const float* soft = soft_line + static_cast<size_t>(ax.first[ox]) * 3;
      const uint16_t* wx = ax.weights.data() + ax.weights_at[ox];
      float c[3] = {0.0F, 0.0F, 0.0F};
      for (int k = 0; k < nx; ++k) {
        const float weight = static_cast<float>(wx[k]) * (1.0F / WEIGHT_ONE);
        c[0] += weight * soft[3 * k];
        c[1] += weight * soft[3 * k + 1];
        c[2] += weight * soft[3 * k + 2];
      }
      colour[3 * i] = c[0];
      colour[3 * i + 1] = c[1];
      colour[3 * i + 2] = c[2];
      // Rounded to the nearest level: the brightness is not negative.
      level_of[i] = static_cast<int>(brightness_of(c[0], c[1], c[2]) * (CRT_LEVELS - 1) + 0.5F);
    }
    return slot;
  };
  std::vector<const float*> colours(ring);
  std::vector<const int*> levels(ring);
  for (int oy = area.y; oy < area.y + area.h; ++oy) {
    const auto row = static_cast<size_t>(oy);
    const int first_line = row_first_line_[row];
    const auto lines = static_cast<size_t>(row_lines_[row]);
    const float* weights = row_weights_.data() + row_weights_at_[row];
    for (size_t k = 0; k < lines; ++k) {
      const size_t slot = softened_line(first_line + static_cast<int>(k));
      colours[k] = &line_colour_[slot * n * 3];
      levels[k] = &line_level_[slot * n];
    }
    const int glow_first = ay.first[row];
    const int glow_lines = ay.count(oy);
    const uint16_t* glow_wy = ay.weights.data() + ay.weights_at[row];
    uint32_t* line_out = out + static_cast<std::ptrdiff_t>(oy) * out_pitch_px + area.x;
    for (size_t i = 0; i < n; ++i) {
      float sum[3] = {0.0F, 0.0F, 0.0F};
      for (size_t k = 0; k < lines; ++k) {
        const float* c = colours[k] + 3 * i;
        const float beam = weights[k * CRT_LEVELS + static_cast<size_t>(levels[k][i])];
        sum[0] += beam * c[0];
        sum[1] += beam * c[1];
        sum[2] += beam * c[2];
      }
      const auto ox = static_cast<size_t>(area.x) + i;
      const int nx = ax.count(static_cast<int>(ox));
      const auto sx = static_cast<size_t>(ax.first[ox]);
      const uint16_t* wx = ax.weights.data() + ax.weights_at[ox];
      for (int j = 0; j < glow_lines; ++j) {
        const float* glow = &glow_[((static_cast<size_t>(glow_first + j)) * w + sx) * 3];
        for (int k = 0; k < nx; ++k) {
          const float weight =
              CRT_GLOW_WEIGHT * AREA_ONE * static_cast<float>(uint32_t{glow_wy[j]} * wx[k]);
          sum[0] += weight * glow[3 * k];
          sum[1] += weight * glow[3 * k + 1];
          sum[2] += weight * glow[3 * k + 2];
        }
      }
      line_out[i] = pack(sum[0], packing.red_shift) | pack(sum[1], packing.green_shift) |
                    pack(sum[2], packing.blue_shift);
    }
  }
}

}  // namespace vpc
