#include "frontends/pace/pace.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/cpu.h"
#include "platform/speaker_state.h"

namespace vpc {

namespace {

class SystemHostClock final : public HostClock {
 public:
  int64_t real_ns() override { return read(CLOCK_MONOTONIC); }
  int64_t thread_cpu_ns() override { return read(CLOCK_THREAD_CPUTIME_ID); }
  bool cpu_clock_costly() const override { return true; }
  void sleep_ns(int64_t duration_ns) override {
    if (duration_ns <= 0) {
      return;
    }
    timespec ts{static_cast<time_t>(duration_ns / 1'000'000'000),
                static_cast<long>(duration_ns % 1'000'000'000)};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }

 private:
  static int64_t read(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  }
};

}  // namespace

HostClock& system_host_clock() {
  // Never destroyed: a thread that outlives the program's (the sound's opener, left inside a
  // library call) may read it while exit() runs the destructors of static objects.
  static SystemHostClock* const clock = new SystemHostClock;
  return *clock;
}

HostCalibration calibrate_host(HostClock& clock) {
  constexpr int16_t CALIBRATION_PASSES = 20000;
  constexpr size_t CALIBRATION_RUNS = 9;
  constexpr size_t OVERHEAD_READS = 33;
  // Medians: the program's loops run as the host typically runs them, preemptions and cache
  // misses included, so neither the fastest nor the slowest run is the one to stretch.
  auto median = [](std::vector<int64_t> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
  };
  HostCalibration result;
  std::vector<int64_t> gaps;
  for (size_t i = 0; i < OVERHEAD_READS; ++i) {
    int64_t a = clock.thread_cpu_ns();
    int64_t b = clock.thread_cpu_ns();
    gaps.push_back(b - a);
  }
  result.gap_overhead_ns = std::max<int64_t>(median(gaps), 0);
  std::vector<int64_t> runs;
  for (size_t i = 0; i < CALIBRATION_RUNS; ++i) {
    int64_t start = clock.thread_cpu_ns();
    count_down_passes(CALIBRATION_PASSES);
    runs.push_back(clock.thread_cpu_ns() - start - result.gap_overhead_ns);
  }
  int64_t run_ns = median(runs);
  if (run_ns > 0) {
    result.loop_pass_ns = static_cast<double>(run_ns) / CALIBRATION_PASSES;
  }
  return result;
}

Pacer::Pacer(HostClock& clock, HostCalibration calibration)
    : clock_(clock),
      calibration_(calibration),
      real_origin_ns_(clock.real_ns() - emulated_now_ns()),
      real_mark_ns_(clock.real_ns()),
      cpu_mark_ns_(clock.thread_cpu_ns()),
      passes_mark_(passes_run()) {
  if (!(calibration_.loop_pass_ns > 0)) {
    calibration_.loop_pass_ns = 1.0;
  }
}

Pacer::Pacer() : Pacer(system_host_clock(), calibrate_host(system_host_clock())) {}

double Pacer::stretch() const {
  return EMULATED_LOOP_PASS_NS / calibration_.loop_pass_ns / speed_factor();
}

void Pacer::measure_loop(int64_t cpu_ns, uint64_t passes) {
  if (passes < MIN_MEASURED_PASSES || cpu_ns <= 0) {
    return;
  }
  measured_pass_ns_[next_measure_] = static_cast<double>(cpu_ns) / static_cast<double>(passes);
  next_measure_ = (next_measure_ + 1) % LOOP_MEASURES;
  measures_ = std::min(measures_ + 1, LOOP_MEASURES);
  // The median: one tone slowed by a cold cache or a busy sibling core moves nothing.
  double sorted[LOOP_MEASURES];
  std::copy_n(measured_pass_ns_, measures_, sorted);
  std::nth_element(sorted, sorted + measures_ / 2, sorted + measures_);
  calibration_.loop_pass_ns = sorted[measures_ / 2];
}

void Pacer::charge_host_time() {
  const uint64_t passes_now = passes_run();
  const uint64_t passes = passes_now - passes_mark_;
  // The busy loop's passes are on the emulated clock already, at the period machine's rate; the
  // host CPU time they took only tells how fast this host runs them now.
  passes_mark_ = passes_now;
  const int64_t real_now = clock_.real_ns();
  const int64_t real_gap = real_now - real_mark_ns_;
  real_mark_ns_ = real_now;
  if (clock_.cpu_clock_costly() && real_gap <= HOST_NOISE_FLOOR_NS &&
      passes < MIN_MEASURED_PASSES) {
    // A thread spends no more CPU time than real time passes: a gap this short holds nothing to
    // charge, nor a loop long enough to measure, so the thread's CPU clock is not read. Its mark
    // moves on by what the gap can have taken at most (less when the thread was preempted in
    // it: then the next gap is charged that much less).
    cpu_mark_ns_ += real_gap;
    return;
  }
  const int64_t cpu_now = clock_.thread_cpu_ns();
  int64_t spent = cpu_now - cpu_mark_ns_ - calibration_.gap_overhead_ns;
  cpu_mark_ns_ = cpu_now;
  if (passes > 0) {
    measure_loop(spent, passes);
    spent -= static_cast<int64_t>(static_cast<double>(passes) * calibration_.loop_pass_ns);
  }
  // While the speaker sounds the program does nothing but its loop: the rest is the host's.
  spent = speaker_state().sounding ? 0 : spent - HOST_NOISE_FLOOR_NS;
  if (spent > 0) {
    stretched_carry_ns_ += static_cast<double>(spent) * stretch();
    const auto whole_ns = static_cast<int64_t>(stretched_carry_ns_);
    stretched_carry_ns_ -= static_cast<double>(whole_ns);
    advance_clock_ns(whole_ns);
  }
}

void Pacer::mark_host_time() {
  real_mark_ns_ = clock_.real_ns();
  cpu_mark_ns_ = clock_.thread_cpu_ns();
}

void Pacer::on_operation(Op op, uint32_t /*units*/) {
  charge_host_time();
  last_op_ = op;
}

int64_t Pacer::now_ns() {
  charge_host_time();
  return emulated_now_ns();
}

int64_t Pacer::real_elapsed_ns() {
  return clock_.real_ns() - real_origin_ns_;
}

bool Pacer::at_pause_point() const {
  return last_op_ != Op::port_in && last_op_ != Op::port_out && !speaker_state().sounding;
}

void Pacer::pace(bool front_end_worked, int64_t wake_within_ns) {
  bool slept = false;
  if (at_pause_point()) {
    int64_t lead = emulated_now_ns() - real_elapsed_ns();
    if (lead >= sleep_threshold_ns_) {
      // A deadline already passed (a picture that could not be drawn) cuts nothing: the lead is
      // slept whole rather than not at all.
      const int64_t nap =
          std::min(wake_within_ns > 0 ? std::min(lead, wake_within_ns) : lead, MAX_SLEEP_NS);
      if (sleeper_) {
        sleeper_(nap);
      } else {
        clock_.sleep_ns(nap);
      }
      slept = true;
    } else if (lead < -MAX_CATCH_UP_NS) {
      // The host fell behind (a stall, a slow host): run unpaced for at most MAX_CATCH_UP_NS.
      real_origin_ns_ += -lead - MAX_CATCH_UP_NS;
    }
  }
  if (front_end_worked || slept) {
    mark_host_time();
  }
}

void Pacer::skip_host_time() {
  mark_host_time();
}

void Pacer::resume_after_wait() {
  idle_clock_until(real_elapsed_ns());
  mark_host_time();
}

void Pacer::faster() {
  set_clock_speed_step(speed_step() + 1);
}

void Pacer::slower() {
  set_clock_speed_step(std::max(speed_step() - 1, 0));
}

void Pacer::set_sleep_threshold_ns(int64_t threshold_ns) {
  sleep_threshold_ns_ = std::max(threshold_ns, MIN_SLEEP_THRESHOLD_NS);
}

void Pacer::set_speed_step(int step) {
  set_clock_speed_step(step);
}

}  // namespace vpc
