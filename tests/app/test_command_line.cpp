// The program as a process: its options, their bad forms, and what it says when no front-end
// can start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// Runs the built executable through the shell and judges it purely from outside, by exit status
// and the exact bytes on its two output streams. Each test passes an option string to the runner,
// which captures both streams in files of a fresh temporary directory, reads them back and removes
// the directory. The tests share no state, so their order does not matter. Two outcomes recur:
// status 0 with the answer on standard output, and status 2 with one prefixed line on standard
// error and nothing on standard output.
struct ProcessRun {
  int status;
  std::string out;
  std::string err;
};

// Binary mode keeps the bytes as written for exact comparison; a file that cannot be opened reads
// as an empty string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program with no display and no terminal (standard input from /dev/null, the outputs
// to files), so that nothing can take over the screen.
ProcessRun run_program(const std::string& args) {
  std::string pattern = (std::filesystem::temp_directory_path() / "cmdline-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  // Leading NAME=VALUE words go to the environment.
  std::string variables;
  std::string rest = args;
  while (rest.find('=') != std::string::npos && rest.find('=') < rest.find(' ') &&
         rest.rfind("--", 0) != 0) {
    const size_t end = std::min(rest.find(' '), rest.size());
    variables += " '" + rest.substr(0, end) + "'";
    rest = end < rest.size() ? rest.substr(end + 1) : "";
  }
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SPHERATRON_MONITOR" +
                              variables + " '" SPHERATRON_PROGRAM "' " + rest + " </dev/null >'" +
                              (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
  const int status = std::system(command.c_str());
  ProcessRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"),
                 slurp(dir / "err")};
  std::filesystem::remove_all(dir);
  return run;
}

constexpr const char* NO_GRAPHICS = "I CAN'T TURN THE GRAPHICS STUFF ON.  SEE YA!";

TEST(CommandLine, HelpGoesToStandardOutput) {
  const ProcessRun run = run_program("--help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("usage: spheratron [OPTION]...\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("--window WxH"), std::string::npos);
  EXPECT_NE(run.out.find("--monitor LOOK"), std::string::npos);
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, VersionIsTheProjectsVersion) {
  const ProcessRun run = run_program("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("spheratron ") + SPHERATRON_EXPECTED_VERSION + "\n");
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, HelpWinsOverTheRestAndStartsNothing) {
  const ProcessRun run = run_program("--frontend none --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find(NO_GRAPHICS), std::string::npos);
}

struct BadForm {
  const char* name;
  const char* args;
  const char* named;  // what the error line must name
};
std::ostream& operator<<(std::ostream& out, const BadForm& c) {
  return out << c.name;
}

class BadForms : public ::testing::TestWithParam<BadForm> {};

TEST_P(BadForms, GiveStatus2AndOneLineAndStartNothing) {
  const BadForm& c = GetParam();
  const ProcessRun run = run_program(c.args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "") << "the program must not have started";
  // The first newline must be the last character, so a second line fails. Empty text gets past
  // this check (npos equals 0 - 1) but fails the prefix check below.
  ASSERT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(run.err.rfind("spheratron: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadForms,
    ::testing::Values(BadForm{"unknown", "--frob", "'--frob'"},
                      BadForm{"positional", "now", "'now'"},
                      BadForm{"window", "--window 640", "WIDTHxHEIGHT"},
                      BadForm{"speed", "--speed=3", "1/8, 1/4, 1/2, 1, 2, 4, 8 or 16"},
                      BadForm{"adapter", "--adapter svga", "vga, ega, cga, mda, hercules or none"},
                      BadForm{"frontend", "--frontend web", "window, terminal or none"},
                      BadForm{"monitor", "--monitor soft", "sharp or crt"},
                      BadForm{"monitor_variable", "SPHERATRON_MONITOR=soft", "sharp or crt"},
                      BadForm{"flag_value", "--fullscreen=1", "'--fullscreen' takes no value"},
                      BadForm{"missing", "--speed", "--speed FACTOR"}),
    [](const ::testing::TestParamInfo<BadForm>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(CommandLine, NoFrontEndKeepsTheProgramsMessageAndSaysWhyOnStderr) {
  const ProcessRun run = run_program("");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, NO_GRAPHICS);
  EXPECT_EQ(run.err,
            "spheratron: no display and no terminal: set DISPLAY, or run it in a terminal\n");
}

TEST(CommandLine, GoodOptionsStillReachTheProgram) {
  // Mixes "--speed 1/2" with "--window=800x600" to cover both ways of giving a value. Reaching the
  // graphics message shows that parsing passed, since a bad form leaves standard output empty.
  const ProcessRun run =
      run_program("--mute --speed 1/2 --window=800x600 --fullscreen --adapter ega");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, NO_GRAPHICS);
}

// The option before the variable; the terminal and no graphics take either and ignore it.
TEST(CommandLine, MonitorLooksReachTheProgramAndTheOptionWins) {
  for (const char* args : {"--monitor crt", "--monitor=sharp", "SPHERATRON_MONITOR=crt",
                           "SPHERATRON_MONITOR=soft --monitor crt"}) {
    const ProcessRun run = run_program(std::string(args) + " --frontend none");
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.out, NO_GRAPHICS) << args;
    EXPECT_EQ(run.err, "") << args;
  }
}

TEST(CommandLine, NoFrontEndAskedForSaysNothingMore) {
  const ProcessRun run = run_program("--frontend none");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, NO_GRAPHICS);
  EXPECT_EQ(run.err, "");
}

TEST(CommandLine, AFrontEndAskedForThatCannotStartIsAnError) {
  // Unlike the run without options, an explicit request is not answered with the graphics message
  // and status 0.
  for (const char* name : {"window", "terminal"}) {
    const ProcessRun run = run_program(std::string("--frontend ") + name);
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(run.err.rfind("spheratron: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

}  // namespace
