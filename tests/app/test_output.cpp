// Standard output that cannot be written: the program and the headless runner say so and fail,
// except when the reader of a pipe went away, which ends them quietly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/cases.h"

namespace {

// Runs real executables as child processes whose standard output is bound to fail, and checks how
// each one ends and what it prints on standard error. A table row supplies the command, the kind
// of broken output and the expected result; the fixture makes a scratch directory with a key
// script, and the test puts that script's path into the command. The runner then forks, rewires
// the child's descriptors, waits for it and returns status and error text for comparison with the
// row.
enum class Output { full_disk, reader_gone, reader_gone_sigpipe_ignored };

struct OutputCase {
  const char* name;
  std::vector<std::string> command;  // program and arguments; "KEYS" is the key script's path
  Output output;
  int status;           // exit status, or -N for death by signal N
  const char* message;  // stderr, exactly
};

// Lets GoogleTest show a failing row as its name and command line instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const OutputCase& c) {
  os << c.name << ":";
  for (const std::string& word : c.command) {
    os << ' ' << word;
  }
  return os;
}

struct Outcome {
  int status = 0;  // as in OutputCase
  std::string stderr_text;
};

// Runs the command with no display, no terminal, and standard output as the case says.
Outcome run(const std::vector<std::string>& command, Output output,
            const std::filesystem::path& dir) {
  // Standard error goes to a file, not a pipe, so the child can't block on it while the parent
  // sits in waitpid.
  const std::string errors = (dir / "stderr.txt").string();
  int pipe_fds[2] = {-1, -1};
  if (output != Output::full_disk) {
    EXPECT_EQ(pipe(pipe_fds), 0);
    // This must precede the fork: a read end inherited by the child would count as a reader, and
    // its writes would succeed until the pipe filled.
    close(pipe_fds[0]);  // the reader has gone before a byte is written
  }
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // /dev/full opens normally, but writes to it fail with ENOSPC.
    const int out = output == Output::full_disk ? open("/dev/full", O_WRONLY) : pipe_fds[1];
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit, unlike exit, doesn't flush stdio buffers copied from the test process, which would
    // print its pending output twice.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    // Ignored and default dispositions both survive execv, so the program starts with exactly this
    // one, whatever the test process inherited.
    std::signal(SIGPIPE, output == Output::reader_gone_sigpipe_ignored ? SIG_IGN : SIG_DFL);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The pointers borrow from command, which stays alive until execv replaces the process; the
    // list must end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& word : command) {
      argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pipe_fds[1] >= 0) {
    close(pipe_fds[1]);
  }
  int raw = 0;
  EXPECT_EQ(waitpid(child, &raw, 0), child);
  Outcome outcome;
  // Folds both endings into one number: exit 1 gives 1, death by SIGPIPE (13) gives -13. -1000
  // matches no exit status or signal.
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
  std::ifstream in(errors, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.stderr_text = text.str();
  return outcome;
}

class FailedOutput : public ::testing::TestWithParam<OutputCase> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir is taken from it
    // only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a child reads it.
    std::ofstream(dir / "exit.keys") << "key 4\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
};

TEST_P(FailedOutput, IsAnErrorUnlessTheReaderWentAway) {
  // A copy, since the parameter is const and the script's path exists only once SetUp has run.
  std::vector<std::string> command = GetParam().command;
  for (std::string& word : command) {
    if (word == "KEYS") {
      word = (dir / "exit.keys").string();
    }
  }
  const Outcome outcome = run(command, GetParam().output, dir);
  EXPECT_EQ(outcome.status, GetParam().status);
  EXPECT_EQ(outcome.stderr_text, GetParam().message);
}

constexpr const char* FULL_DISK_HEADLESS =
    "spheratron-headless: cannot write the standard output: No space left on device\n";

constexpr const char* FULL_DISK_PROGRAM =
    "spheratron: cannot write the standard output: No space left on device\n";

// With SIGPIPE ignored, a write to the abandoned pipe returns EPIPE instead of killing the
// process, yet those rows still expect -SIGPIPE: the program has to end itself by that signal,
// without a message.
INSTANTIATE_TEST_SUITE_P(Table, FailedOutput,
                         ::testing::Values(
                             // name, command, standard output, status, stderr
                             OutputCase{"bye_on_a_full_disk",
                                        {SPHERATRON_HEADLESS, "--keys", "KEYS"},
                                        Output::full_disk,
                                        1,
                                        FULL_DISK_HEADLESS},
                             OutputCase{"no_graphics_message_on_a_full_disk",
                                        {SPHERATRON_HEADLESS, "--adapter", "none"},
                                        Output::full_disk,
                                        1,
                                        FULL_DISK_HEADLESS},
                             OutputCase{"help_on_a_full_disk",
                                        {SPHERATRON_HEADLESS, "--help"},
                                        Output::full_disk,
                                        1,
                                        FULL_DISK_HEADLESS},
                             OutputCase{"program_on_a_full_disk",
                                        {SPHERATRON_PROGRAM, "--frontend", "none"},
                                        Output::full_disk,
                                        1,
                                        FULL_DISK_PROGRAM},
                             OutputCase{"program_version_on_a_full_disk",
                                        {SPHERATRON_PROGRAM, "--version"},
                                        Output::full_disk,
                                        1,
                                        FULL_DISK_PROGRAM},
                             OutputCase{"bye_to_a_pipe_nobody_reads",
                                        {SPHERATRON_HEADLESS, "--keys", "KEYS"},
                                        Output::reader_gone,
                                        -SIGPIPE,
                                        ""},
                             OutputCase{"bye_to_a_pipe_nobody_reads_with_sigpipe_ignored",
                                        {SPHERATRON_HEADLESS, "--keys", "KEYS"},
                                        Output::reader_gone_sigpipe_ignored,
                                        -SIGPIPE,
                                        ""},
                             OutputCase{"program_to_a_pipe_nobody_reads_with_sigpipe_ignored",
                                        {SPHERATRON_PROGRAM, "--frontend", "none"},
                                        Output::reader_gone_sigpipe_ignored,
                                        -SIGPIPE,
                                        ""}),
                         testing_support::CaseName());

}  // namespace
