// The busy loop's pass clock, which the web page times the tones by.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "platform/cpu.h"
#include "support/cases.h"

namespace {

struct PassCase {
  const char* name;
  int16_t passes;
  uint64_t counted;
};

std::ostream& operator<<(std::ostream& os, const PassCase& c) {
  return os << c.name << ": " << c.passes << " passes count " << c.counted;
}

class PassClock : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassClock, CountsThePassesRun) {
  const PassCase& c = GetParam();
  const uint64_t before = vpc::passes_run();
  vpc::count_down_passes(c.passes);
  EXPECT_EQ(vpc::passes_run() - before, c.counted);
}

INSTANTIATE_TEST_SUITE_P(Table, PassClock,
                         ::testing::Values(
                             // name        passes  counted
                             PassCase{"chirp", 2000, 2000}, PassCase{"one", 1, 1},
                             PassCase{"largest", INT16_MAX, INT16_MAX}, PassCase{"zero", 0, 0},
                             PassCase{"negative", -5, 0}, PassCase{"most_negative", INT16_MIN, 0}),
                         testing_support::CaseName());

}  // namespace
