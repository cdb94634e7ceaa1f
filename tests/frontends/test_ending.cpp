// How a front-end ends on a signal, abort() or a sanitizer's report: restored first, then dead by
// the same cause. Each case runs in a child process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>

#include "frontends/ending.h"
#include "support/cases.h"

namespace {

using vpc::ending::Requests;

// The restore of the children: one byte on a pipe to the parent.
int restore_pipe = -1;
void restore_marks() {
  const char mark = 'R';
  [[maybe_unused]] const ssize_t written = ::write(restore_pipe, &mark, 1);
}

enum class Cause { request, ignored_request, noted_request, abort_call, fault, sanitizer_report };

struct EndingCase {
  const char* name;
  Cause cause;
  int sig;
  bool restored;  // the restore ran (at least once)
  int ends;       // -N: died by signal N; otherwise the exit status
  friend std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }
};

volatile int overflow_base = 0x7FFFFFFF;

// What a child does under each cause; returns when the process survives it.
void child(const EndingCase& c) {
  if (c.cause == Cause::ignored_request) {
    ::signal(c.sig, SIG_IGN);
  }
  vpc::ending::install(restore_marks,
                       c.cause == Cause::noted_request ? Requests::note : Requests::end_at_once);
  switch (c.cause) {
    case Cause::request:
    case Cause::ignored_request:
      ::raise(c.sig);
      break;
    case Cause::noted_request:
      ::raise(c.sig);
      if (vpc::ending::requested_signal() == c.sig) {
        restore_marks();  // the orderly close
        vpc::ending::die_by_signal(c.sig);
      }
      break;
    case Cause::abort_call:
      std::abort();
    case Cause::fault:
      ::raise(c.sig);
      break;
    case Cause::sanitizer_report: {
      // Undefined behaviour that the sanitizer build reports and dies of.
      volatile int sum = overflow_base + static_cast<int>(::getpid() > 0);
      (void)sum;
      break;
    }
  }
}

class Ending : public ::testing::TestWithParam<EndingCase> {};

TEST_P(Ending, RestoresThenEndsByTheSameCause) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    restore_pipe = fds[1];
    ::signal(GetParam().sig, SIG_DFL);
    child(GetParam());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string marks;
  char buffer[16];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    marks.append(buffer, static_cast<size_t>(got));
  }
  ::close(fds[0]);
  int raw = 0;
  ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  const int ends = WIFSIGNALED(raw) ? -WTERMSIG(raw) : WEXITSTATUS(raw);
  EXPECT_EQ(ends, GetParam().ends);
  EXPECT_EQ(!marks.empty(), GetParam().restored) << marks;
}

const EndingCase ENDING_CASES[] = {
    // name, cause, signal, restored, ends
    {"sigterm", Cause::request, SIGTERM, true, -SIGTERM},
    {"sigint", Cause::request, SIGINT, true, -SIGINT},
    {"sighup", Cause::request, SIGHUP, true, -SIGHUP},
    {"sigint_ignored_at_start_stays_ignored", Cause::ignored_request, SIGINT, false, 0},
    {"sigterm_noted_then_an_orderly_close", Cause::noted_request, SIGTERM, true, -SIGTERM},
    {"abort", Cause::abort_call, SIGABRT, true, -SIGABRT},
    {"sigill_sent", Cause::fault, SIGILL, true, -SIGILL},
    {"sigpipe", Cause::fault, SIGPIPE, true, -SIGPIPE},
#if defined(SPHERATRON_SANITIZERS)
    // The sanitizer's report ends the process with its own status, the restore first.
    {"sanitizer_report", Cause::sanitizer_report, SIGABRT, true, 1},
#endif
};

INSTANTIATE_TEST_SUITE_P(Table, Ending, ::testing::ValuesIn(ENDING_CASES),
                         testing_support::CaseName());

}  // namespace
