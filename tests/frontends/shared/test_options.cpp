// The option tables of the program and the headless runner: what each option sets, how bad forms
// are refused, and that the help shows every row.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frontends/headless/headless.h"
#include "frontends/shared/options.h"

namespace {

using vpc::cli::CommonSettings;

const std::vector<std::string> FRONTENDS = {"window", "terminal", "none"};

struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  CommonSettings expected;
};
std::ostream& operator<<(std::ostream& out, const GoodCase& c) {
  return out << c.name;
}

CommonSettings with(void (*change)(CommonSettings&)) {
  CommonSettings settings;
  change(settings);
  return settings;
}

class ProgramOptions : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ProgramOptions, SetWhatTheyName) {
  const GoodCase& c = GetParam();
  CommonSettings got;
  std::string error;
  ASSERT_TRUE(vpc::cli::parse(vpc::cli::program_options(got, FRONTENDS), c.args, &error)) << error;
  const CommonSettings& want = c.expected;
  EXPECT_EQ(got.help, want.help);
  EXPECT_EQ(got.version, want.version);
  EXPECT_EQ(got.adapter, want.adapter);
  EXPECT_EQ(got.frontend, want.frontend);
  EXPECT_EQ(got.frontend_settings.fullscreen, want.frontend_settings.fullscreen);
  EXPECT_EQ(got.frontend_settings.window_width_px, want.frontend_settings.window_width_px);
  EXPECT_EQ(got.frontend_settings.window_height_px, want.frontend_settings.window_height_px);
  EXPECT_EQ(got.frontend_settings.mute, want.frontend_settings.mute);
  EXPECT_EQ(got.frontend_settings.speed_step, want.frontend_settings.speed_step);
  EXPECT_EQ(got.frontend_settings.monitor, want.frontend_settings.monitor);
  EXPECT_EQ(got.monitor_named, want.monitor_named);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramOptions,
    ::testing::Values(
        GoodCase{"nothing", {}, CommonSettings{}},
        GoodCase{"help", {"--help"}, with([](CommonSettings& s) { s.help = true; })},
        GoodCase{"help_short", {"-h"}, with([](CommonSettings& s) { s.help = true; })},
        GoodCase{"version", {"--version"}, with([](CommonSettings& s) { s.version = true; })},
        GoodCase{"abbreviated", {"--vers"}, with([](CommonSettings& s) { s.version = true; })},
        GoodCase{"fullscreen", {"--fullscreen"}, with([](CommonSettings& s) {
                   s.frontend_settings.fullscreen = true;
                 })},
        GoodCase{
            "mute", {"--mute"}, with([](CommonSettings& s) { s.frontend_settings.mute = true; })},
        GoodCase{"window_separate", {"--window", "1280x960"}, with([](CommonSettings& s) {
                   s.frontend_settings.window_width_px = 1280;
                   s.frontend_settings.window_height_px = 960;
                 })},
        GoodCase{"window_equals_smallest", {"--window=640X480"}, with([](CommonSettings& s) {
                   s.frontend_settings.window_width_px = 640;
                   s.frontend_settings.window_height_px = 480;
                 })},
        GoodCase{"monitor_crt", {"--monitor", "crt"}, with([](CommonSettings& s) {
                   s.frontend_settings.monitor = vpc::MonitorLook::crt;
                   s.monitor_named = true;
                 })},
        GoodCase{"monitor_sharp_named", {"--monitor=sharp"}, with([](CommonSettings& s) {
                   s.monitor_named = true;
                 })},
        GoodCase{"speed_half", {"--speed", "1/2"}, with([](CommonSettings& s) {
                   s.frontend_settings.speed_step = 2;
                 })},
        GoodCase{"speed_decimal", {"--speed=0.125"}, with([](CommonSettings& s) {
                   s.frontend_settings.speed_step = 0;
                 })},
        GoodCase{"speed_one", {"--speed", "1"}, CommonSettings{}},
        GoodCase{"speed_sixteen", {"--speed", "16"}, with([](CommonSettings& s) {
                   s.frontend_settings.speed_step = 7;
                 })},
        GoodCase{"speed_fraction_not_lowest", {"--speed", "2/4"}, with([](CommonSettings& s) {
                   s.frontend_settings.speed_step = 2;
                 })},
        GoodCase{"adapter", {"--adapter", "hercules"}, with([](CommonSettings& s) {
                   s.adapter = vpc::AdapterKind::hercules;
                 })},
        GoodCase{"frontend", {"--frontend=terminal"}, with([](CommonSettings& s) {
                   s.frontend = "terminal";
                 })},
        GoodCase{"last_one_counts",
                 {"--adapter", "cga", "--adapter", "ega"},
                 with([](CommonSettings& s) { s.adapter = vpc::AdapterKind::ega; })},
        GoodCase{"all_together",
                 {"--mute", "--fullscreen", "--speed", "4", "--frontend", "window"},
                 with([](CommonSettings& s) {
                   s.frontend_settings.mute = true;
                   s.frontend_settings.fullscreen = true;
                   s.frontend_settings.speed_step = 5;
                   s.frontend = "window";
                 })}),
    [](const ::testing::TestParamInfo<GoodCase>& param_info) {
      return std::string(param_info.param.name);
    });

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the whole error line
};
std::ostream& operator<<(std::ostream& out, const BadCase& c) {
  return out << c.name;
}

class BadProgramOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadProgramOptions, AreRefusedWithTheValidForms) {
  const BadCase& c = GetParam();
  CommonSettings settings;
  std::string error;
  EXPECT_FALSE(vpc::cli::parse(vpc::cli::program_options(settings, FRONTENDS), c.args, &error));
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadProgramOptions,
    ::testing::Values(
        BadCase{"unknown",
                {"--frob"},
                "unknown option '--frob'; the options are "
                "--help, --version, --frontend NAME, --fullscreen, "
                "--window WxH, --monitor LOOK, --mute, --speed FACTOR, --adapter KIND"},
        BadCase{
            "unknown_with_value",
            {"--frob=1"},
            "unknown option '--frob'; the options are --help, --version, --frontend NAME, "
            "--fullscreen, --window WxH, --monitor LOOK, --mute, --speed FACTOR, --adapter KIND"},
        BadCase{
            "unknown_short",
            {"-x"},
            "unknown option '-x'; the options are --help, --version, --frontend NAME, "
            "--fullscreen, --window WxH, --monitor LOOK, --mute, --speed FACTOR, --adapter KIND"},
        BadCase{"ambiguous", {"--f"}, "option '--f' is ambiguous: --frontend or --fullscreen"},
        BadCase{
            "argument",
            {"--mute", "file"},
            "unexpected argument 'file'; the options are --help, --version, --frontend NAME, "
            "--fullscreen, --window WxH, --monitor LOOK, --mute, --speed FACTOR, --adapter KIND"},
        BadCase{"flag_with_value", {"--mute=yes"}, "option '--mute' takes no value"},
        BadCase{"missing_value", {"--window"}, "option '--window' needs a value: --window WxH"},
        BadCase{"window_one_number",
                {"--window", "800"},
                "option '--window' does not take '800': use WIDTHxHEIGHT in pixels, from 640x480 "
                "to 16384x16384, e.g. 1280x960"},
        BadCase{"window_too_narrow",
                {"--window=639x480"},
                "option '--window' does not take '639x480': use WIDTHxHEIGHT in pixels, from "
                "640x480 to 16384x16384, e.g. 1280x960"},
        BadCase{"window_too_small",
                {"--window=64x64"},
                "option '--window' does not take '64x64': use WIDTHxHEIGHT in pixels, from "
                "640x480 to 16384x16384, e.g. 1280x960"},
        BadCase{"window_signed",
                {"--window=+640x480"},
                "option '--window' does not take '+640x480': use WIDTHxHEIGHT in pixels, from "
                "640x480 to 16384x16384, e.g. 1280x960"},
        BadCase{"window_huge",
                {"--window=99999999999x2"},
                "option '--window' does not take '99999999999x2': use WIDTHxHEIGHT in pixels, from "
                "640x480 to 16384x16384, e.g. 1280x960"},
        BadCase{"speed_off_the_steps",
                {"--speed", "3"},
                "option '--speed' does not take '3': use 1/8, 1/4, 1/2, 1, 2, 4, 8 or 16"},
        BadCase{"speed_zero_divisor",
                {"--speed", "1/0"},
                "option '--speed' does not take '1/0': use 1/8, 1/4, 1/2, 1, 2, 4, 8 or 16"},
        BadCase{"speed_empty",
                {"--speed="},
                "option '--speed' does not take '': use 1/8, 1/4, 1/2, 1, 2, 4, 8 or 16"},
        BadCase{
            "adapter",
            {"--adapter", "svga"},
            "option '--adapter' does not take 'svga': use vga, ega, cga, mda, hercules or none"},
        BadCase{"adapter_case",
                {"--adapter", "VGA"},
                "option '--adapter' does not take 'VGA': use vga, ega, cga, mda, hercules or none"},
        BadCase{"monitor",
                {"--monitor", "CRT"},
                "option '--monitor' does not take 'CRT': use sharp or crt"},
        BadCase{"frontend",
                {"--frontend", "web"},
                "option '--frontend' does not take 'web': use window, terminal or none"},
        BadCase{"control_bytes_shown_printable",
                {"--frontend", "\x1b[2J\xff"},
                "option '--frontend' does not take '\\x1b[2J\\xff': use window, terminal or none"},
        BadCase{
            "unknown_with_control_bytes",
            {"--\x1b]0;x\x07"},
            "unknown option '--\\x1b]0;x\\x07'; the options are --help, --version, "
            "--frontend NAME, --fullscreen, --window WxH, --monitor LOOK, --mute, --speed FACTOR, "
            "--adapter KIND"}),
    [](const ::testing::TestParamInfo<BadCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(OptionHelp, ListsEveryRowOfTheProgramsTable) {
  CommonSettings settings;
  const vpc::cli::Table table = vpc::cli::program_options(settings, FRONTENDS);
  const std::string help = vpc::cli::program_usage(table);
  for (const vpc::cli::Option& row : table) {
    std::string forms = "--" + row.name;
    if (!row.value_name.empty()) {
      forms += " " + row.value_name;
    }
    EXPECT_NE(help.find(" " + forms + "  "), std::string::npos) << forms << " in\n" << help;
  }
}

TEST(OptionHelp, LinesFitEightyColumns) {
  CommonSettings settings;
  const std::string texts[] = {
      vpc::cli::program_usage(vpc::cli::program_options(settings, FRONTENDS)),
      vpc::headless::usage()};
  for (const std::string& text : texts) {
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      ASSERT_NE(end, std::string::npos) << "the help ends with a line feed";
      EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

TEST(OptionHelp, RunnerHelpListsItsRowsAndTheSharedOnes) {
  const std::string help = vpc::headless::usage();
  for (const char* forms : {"-h, --help", "--version", "--adapter KIND", "--keys FILE",
                            "--screen FILE", "--text FILE", "--events FILE", "--audio FILE",
                            "--video FILE", "--video-scale N", "-q, --quiet", "--speed"}) {
    EXPECT_NE(help.find(forms), std::string::npos) << forms;
  }
  EXPECT_EQ(help.find("--mute"), std::string::npos) << "the runner has no sound device";
}

TEST(OptionParse, RunnerTakesTheSharedOptionsAndItsOwn) {
  std::string error;
  const auto options =
      vpc::headless::parse_options({"--adapter=mda", "--keys", "k", "--version"}, &error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->adapter, vpc::AdapterKind::mda);
  EXPECT_EQ(options->keys_path, "k");
  EXPECT_TRUE(options->version);
  EXPECT_FALSE(vpc::headless::parse_options({"--mute"}, &error).has_value());
  EXPECT_EQ(error.rfind("unknown option '--mute'", 0), 0u) << error;
  EXPECT_FALSE(vpc::headless::parse_options({"--keys="}, &error).has_value());
  EXPECT_EQ(error, "option '--keys' does not take '': give a file name");
}

TEST(OptionParse, ASecondParseStartsAfresh) {
  // getopt keeps its place in globals: each parse must reset it.
  CommonSettings first;
  std::string error;
  ASSERT_FALSE(
      vpc::cli::parse(vpc::cli::program_options(first, FRONTENDS), {"--mute", "--bad"}, &error));
  CommonSettings second;
  ASSERT_TRUE(
      vpc::cli::parse(vpc::cli::program_options(second, FRONTENDS), {"--fullscreen"}, &error))
      << error;
  EXPECT_TRUE(second.frontend_settings.fullscreen);
}

}  // namespace
