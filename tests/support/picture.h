// The picture of a graphics screen as it stood at one moment, for tests that compare pictures
// taken at different times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace testing_support {

using Pixel = std::pair<int, int>;  // screen column, row

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // palette indices, empty in text modes

  uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  std::set<Pixel> with_color(uint8_t color) const;
};

// The screen as it stands now.
Picture take_picture();

}  // namespace testing_support
