// Throughput of the simulation run without pacing: sweeps per second with one and with three
// balls of the default start parameters, bounces and their tones included.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/display.h"
#include "platform/machine.h"
#include "screens/simulation.h"
#include "state/state.h"

namespace {

// Ends each run with a key at a chosen call of key_waiting, that is after that many sweeps.
class SweepLimit : public vpc::Frontend {
 public:
  explicit SweepLimit(int64_t sweeps) : sweeps_(sweeps) {}
  void wait_for_key() override { throw vpc::ProcessExit{3}; }
  void poll_keys() override {
    if (++polls_ >= sweeps_) {
      polls_ = 0;
      vpc::push_key({'x', 0x2D});
    }
  }

 private:
  int64_t sweeps_;
  int64_t polls_ = 0;
};

void prepare(int16_t count) {
  vpc::reset_machine(vpc::AdapterKind::vga);
  reset_program_state();
  graphics_mode = 18;
  frame_right = 638;
  frame_bottom = 478;
  load_default_parameters();
  ball_count = count;
}

// One run per iteration: the box once, then range(1) sweeps of range(0) balls. The items are
// sweeps, so items_per_second is sweeps per second (the box's share shrinks as runs get longer).
void BM_Run(benchmark::State& state) {
  const auto count = static_cast<int16_t>(state.range(0));
  const int64_t sweeps = state.range(1);
  prepare(count);
  SweepLimit front(sweeps);
  vpc::set_frontend(&front);
  for (auto _ : state) {
    run_simulation();
    // The key that ended the run, left for the menu.
    benchmark::DoNotOptimize(wait_key());
  }
  vpc::set_frontend(nullptr);
  state.SetItemsProcessed(state.iterations() * sweeps);
  state.counters["balls"] = static_cast<double>(count);
}

BENCHMARK(BM_Run)
    ->ArgNames({"balls", "sweeps"})
    ->Args({1, 1})
    ->Args({1, 100000})
    ->Args({3, 100000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
