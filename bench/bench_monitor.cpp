// The window's whole redraw (a new window size, the menu-to-run mode change, an exposure) in the
// crt look beside the sharp one at the same sizes: sharp is the least work that brings the same
// picture to the same size. A whole crt redraw is the softened and glowing copies of the whole
// source made again and every output pixel drawn; the rows' weights (made once per size) are
// timed apart, since an exposure does not make them again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frontends/window/monitor.h"

namespace {

// A picture with the menu's and the box's kind of content: a light grid of one-pixel lines on a
// dark blue, and a band of text-like dots of a few colours (their edges are what blends).
std::vector<uint32_t> picture(int w, int h) {
  std::vector<uint32_t> p(static_cast<size_t>(w) * static_cast<size_t>(h), 0x0000AAu);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t& v = p[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
      if (x % 64 == 0 || y % 48 == 0) {
        v = 0xFFFFFFu;
      } else if (y % 16 < 12 && ((x * 7 + y * 3) % 11) < 4) {
        v = (y / 16) % 2 == 0 ? 0x55FFFFu : 0xAAAAAAu;
      }
    }
  }
  return p;
}

void sharp_whole(benchmark::State& state) {
  const auto sw = static_cast<int>(state.range(0));
  const auto sh = static_cast<int>(state.range(1));
  const auto ow = static_cast<int>(state.range(2));
  const auto oh = static_cast<int>(state.range(3));
  const std::vector<uint32_t> source = picture(sw, sh);
  std::vector<uint32_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
  vpc::SharpScaler scaler;
  scaler.configure(sw, sh, ow, oh);
  for (auto _ : state) {
    scaler.scale(source.data(), {0, 0, ow, oh}, out.data(), ow);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void crt_whole(benchmark::State& state) {
  const auto sw = static_cast<int>(state.range(0));
  const auto sh = static_cast<int>(state.range(1));
  const auto ow = static_cast<int>(state.range(2));
  const auto oh = static_cast<int>(state.range(3));
  const std::vector<uint32_t> source = picture(sw, sh);
  std::vector<uint32_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
  vpc::CrtScaler scaler;
  scaler.configure(sw, sh, ow, oh);
  for (auto _ : state) {
    scaler.update_source(source.data(), {0, 0, sw, sh});
    scaler.scale({0, 0, ow, oh}, out.data(), ow);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The two halves of a whole crt redraw apart: the source's softened and glowing copies, and the
// output drawn from them.
void crt_update_source(benchmark::State& state) {
  const auto sw = static_cast<int>(state.range(0));
  const auto sh = static_cast<int>(state.range(1));
  const std::vector<uint32_t> source = picture(sw, sh);
  vpc::CrtScaler scaler;
  scaler.configure(sw, sh, static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
  for (auto _ : state) {
    scaler.update_source(source.data(), {0, 0, sw, sh});
    benchmark::ClobberMemory();
  }
}

void crt_scale(benchmark::State& state) {
  const auto sw = static_cast<int>(state.range(0));
  const auto sh = static_cast<int>(state.range(1));
  const auto ow = static_cast<int>(state.range(2));
  const auto oh = static_cast<int>(state.range(3));
  const std::vector<uint32_t> source = picture(sw, sh);
  std::vector<uint32_t> out(static_cast<size_t>(ow) * static_cast<size_t>(oh));
  vpc::CrtScaler scaler;
  scaler.configure(sw, sh, ow, oh);
  scaler.update_source(source.data(), {0, 0, sw, sh});
  for (auto _ : state) {
    scaler.scale({0, 0, ow, oh}, out.data(), ow);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void crt_configure(benchmark::State& state) {
  vpc::CrtScaler scaler;
  for (auto _ : state) {
    scaler.configure(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    benchmark::ClobberMemory();
  }
}

// The menu's text mode and the run's graphics in the usual window, and the text mode at 2x that.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"src_w", "src_h", "out_w", "out_h"});
  b->Args({720, 400, 1280, 960});
  b->Args({640, 480, 1280, 960});
  b->Args({720, 400, 2560, 1920});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(sharp_whole)->Apply(sizes);
BENCHMARK(crt_whole)->Apply(sizes);
BENCHMARK(crt_update_source)->Apply(sizes);
BENCHMARK(crt_scale)->Apply(sizes);
BENCHMARK(crt_configure)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
