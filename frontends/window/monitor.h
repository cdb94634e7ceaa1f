// The window's monitor, apart from SDL: where the 4:3 picture goes in a window of any size, the
// "sharp" scaling that brings the adapter's picture to that size, and the window's title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/shared/frontend_settings.h"

namespace vpc {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The smallest rectangle holding both (an empty one holds nothing).
PixelRect rect_union(const PixelRect& a, const PixelRect& b);

// The largest 4:3 rectangle in a window of this size, centred.
PixelRect picture_rect(int window_w, int window_h);

// The smallest window that shows a picture of this many pixels across without dropping any:
// 640 x 480, or for a wider picture (the 720-dot text modes) its width at 4:3.
struct WindowSize {
  int w = 0, h = 0;
};
WindowSize minimum_window_size(int picture_w);

// The window's size when none is asked for: 640 x 480 enlarged by the largest whole number that
// fits the screen's usable area (0 x 0: unknown, 640 x 480).
WindowSize default_window_size(int usable_w, int usable_h);
// A window of the size asked for within the screen's usable area: as asked where it fits, else
// the largest 4:3 size within both; where that is below 640 x 480, each side as asked but at
// most the usable one.
WindowSize window_within(WindowSize asked, WindowSize usable);

// "Spheratron - 1x", "Spheratron - 4x", "Spheratron - 1/2x": the program and the emulated
// machine's speed.
std::string window_title(double speed_factor);

// Where the channels of 0x00RRGGBB go in a 32-bit pixel of the window.
struct PixelPacking {
  int red_shift = 16, green_shift = 8, blue_shift = 0;
};

// Brings a picture to another size as emulators' "sharp" scaling does: enlarged by whole numbers
// first, then filtered to the final size. Here in its limit: every output pixel is the average of
// the source pixels under it, weighted by the area each covers, so each source pixel covers the
// same area wherever it lies and only pixels across a source pixel's edge blend. At a whole
// scale the result is the source enlarged pixel for pixel.
class SharpScaler {
 public:
  void configure(int source_w, int source_h, int output_w, int output_h);
  bool configured_for(int source_w, int source_h, int output_w, int output_h) const;
  int output_w() const { return static_cast<int>(x_.first.size()); }
  int output_h() const { return static_cast<int>(y_.first.size()); }

  // The output pixels that the source pixels of this rectangle contribute to.
  PixelRect output_rect(const PixelRect& source) const;
  // Writes the output pixels of `area` (output coordinates, within the output) from the source
  // picture (0x00RRGGBB, source_w per row) to `out`, the output's pixel (0, 0), out_pitch_px
  // pixels per row.
  void scale(const uint32_t* source, const PixelRect& area, uint32_t* out, int out_pitch_px,
             PixelPacking packing = {}) const;

 private:
  // One axis: for each output pixel, its first source pixel and the weights (in 1/256, summing to
  // 256) of the source pixels from there on.
  struct Axis {
    std::vector<int> first;
    std::vector<int> weights_at;  // one more than outputs: weights of output i are [at[i], at[i+1])
    std::vector<uint16_t> weights;
    int source = 0;
    void configure(int source_n, int output_n);
    int count(int i) const { return weights_at[i + 1] - weights_at[i]; }
  };
  Axis x_, y_;
  friend class CrtScaler;
};

// The "crt" look at the window's final size, from the same picture: each source line a beam
// whose profile across the line is a Gaussian, wider the brighter the line (exp(-(d/sigma)^2),
// d in line pitches from the line's centre, sigma from CRT_SIGMA_DARK to CRT_SIGMA_BRIGHT), each
// output row the beams' light integrated over its height, so that a line gives the same light
// at every phase of the enlargement and as much as the sharp picture does; a slight softening
// across ([1/4 1/2 1/4] in source pixels) and a glow (the bright parts blurred, added back at
// CRT_GLOW_WEIGHT). The scanlines fade out between 2.5 and 1.5 device pixels per source line,
// where they could no longer be resolved and would beat against the pixel grid.
// Everything that depends on the sizes alone (the rows' weights) is made by configure; the
// filtered source rows are brought up to date where the picture changed (update_source), and
// only the output rectangles a change reaches are drawn again.
class CrtScaler {
 public:
  void configure(int source_w, int source_h, int output_w, int output_h);
  bool configured_for(int source_w, int source_h, int output_w, int output_h) const;
  int output_w() const { return sharp_.output_w(); }
  int output_h() const { return sharp_.output_h(); }
  // How strongly the scanlines show, 0 to 1, at this many device pixels per source line.
  static double scanline_strength(double pixels_per_line);

  // The source's pixels in this rectangle (or all of it) changed: the softened and glowing
  // copies are made again where they depend on them. Call for every change before scale.
  void update_source(const uint32_t* source, const PixelRect& changed);
  // The output pixels a change of the source pixels of this rectangle reaches.
  PixelRect output_rect(const PixelRect& source) const;
  // As SharpScaler::scale, from the source last given to update_source.
  void scale(const PixelRect& area, uint32_t* out, int out_pitch_px,
             PixelPacking packing = {}) const;

 private:
  SharpScaler sharp_;  // its axes: the area weights across, and down for the glow
  int source_w_ = 0, source_h_ = 0;
  // Channels as floats, 3 a pixel: the source softened across, and its glow.
  std::vector<float> soft_, glow_, bright_;
  // Per output row: the source lines that light it and, per line and brightness level, the
  // line's weight in the row.
  std::vector<int> row_first_line_, row_lines_;
  std::vector<float> row_weights_;  // per row from row_weights_at_: [line][brightness level]
  std::vector<size_t> row_weights_at_;
  int max_row_lines_ = 0;  // the most lines that light one row
  // Drawing's scratch (so scale, though const, is for one thread at a time), one plane per
  // channel so that the loops over a row's pixels vectorise:
  // each source line brought to the output's width (softened, then its pixels' brightness
  // levels; and its glow at each of the output pixels' source pixels across), made once per
  // source line and used by every row that line lights, in rings of as many lines as one row
  // takes; the rows' sums.
  struct Lines {
    std::vector<float> planes;  // per slot: planes_per_line planes of the area's width
    std::vector<int> line;      // per slot: the source line it holds, -1 none
  };
  mutable Lines beam_lines_, glow_lines_;
  mutable std::vector<int> line_level_;
  // The area's source pixels across and their weights, the same number for every output pixel
  // (weight 0 where a pixel has fewer), [tap][pixel].
  mutable std::vector<int> tap_at_;
  mutable std::vector<int> tap_weight_;
  mutable std::vector<float> row_sum_, row_weight_;
};

}  // namespace vpc
