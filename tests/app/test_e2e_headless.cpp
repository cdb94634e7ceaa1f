// Every menu option end to end, through the headless runner and a key script.
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "screens/simulation.h"
#include "state/state.h"
#include "support/fixture.h"

namespace {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y * width + x)]; }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Image read_ppm(const std::string& path) {
  const std::string data = read_file(path);
  std::istringstream header(data);
  std::string magic;
  int max_value = 0;
  Image image;
  header >> magic >> image.width >> image.height >> max_value;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(max_value, 255);
  const auto start = static_cast<size_t>(header.tellg()) + 1;  // one blank after the header
  const auto count = static_cast<size_t>(image.width * image.height);
  if (data.size() < start + count * 3) {
    ADD_FAILURE() << "short PPM: " << data.size() << " bytes";
    return Image{};
  }
  image.rgb.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const auto r = static_cast<uint8_t>(data[start + 3 * i]);
    const auto g = static_cast<uint8_t>(data[start + 3 * i + 1]);
    const auto b = static_cast<uint8_t>(data[start + 3 * i + 2]);
    image.rgb[i] = (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
  }
  return image;
}

struct RunResult {
  int status = -1;
  std::string out;     // standard output
  std::string text;    // --text dump
  std::string events;  // --events log
  std::string screen_path;
};

// Runs the headless runner on a key script.
RunResult run_headless(const std::string& name, const std::string& script,
                       const std::string& adapter = "vga") {
  const std::string base = ::testing::TempDir() + "screens_e2e_" + name;
  {
    std::ofstream keys(base + ".keys");
    keys << script;
  }
  RunResult result;
  result.screen_path = base + ".ppm";
  std::remove((base + ".txt").c_str());
  auto run = [&](bool text) {
    const std::string command = std::string("'") + SPHERATRON_HEADLESS + "' --adapter " + adapter +
                                " --keys '" + base + ".keys' --screen '" + base + ".ppm'" +
                                (text ? " --text '" + base + ".txt'" : "") + " --events '" + base +
                                ".events' > '" + base + ".out' 2>/dev/null";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  result.status = run(true);
  if (result.status == 4) {
    // A run that ends in a graphics mode has no text to write, and so writes nothing: the
    // same run again without asking for the text.
    result.status = run(false);
  }
  result.out = read_file(base + ".out");
  result.text = read_file(base + ".txt");
  result.events = read_file(base + ".events");
  return result;
}

int count_lines(const std::string& text, const std::string& line) {
  int count = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    count += l == line ? 1 : 0;
  }
  return count;
}

bool shows_menu(const std::string& text) {
  return text.find("THE 3D SPHERATRON BY KELDORANE (V 1.0)") != std::string::npos &&
         text.find("  INPUT YOUR OPTION:") != std::string::npos;
}

constexpr uint32_t YELLOW_RGB = 0xFFFF55;  // palette index 14
constexpr uint32_t GREEN_RGB = 0x00AA00;   // palette index 2
constexpr uint32_t RED_RGB = 0xAA0000;     // palette index 4

class HeadlessTest : public testing_support::MachineTest {};

// "key 3" then "polls 1000": exactly 1000 sweeps, the picture as it stands then. It is the
// picture of the same run made here, pixel for pixel.
TEST_F(HeadlessTest, StartRunsExactlyAThousandSweeps) {
  const RunResult result = run_headless("start1000", "key 3\npolls 1000\n");
  EXPECT_EQ(result.status, 3);
  const Image image = read_ppm(result.screen_path);
  ASSERT_EQ(image.width, 640);
  ASSERT_EQ(image.height, 480);

  use_vga_graphics_mode();
  load_default_parameters();
  front.key_at_poll(1000, {'x', 0x2D}).record_rgb();
  run_simulation();
  vpc::set_frontend(nullptr);
  ASSERT_EQ(front.at_polls.size(), 1u);
  ASSERT_EQ(front.at_polls[0].rgb_width, 640);
  EXPECT_TRUE(image.rgb == front.at_polls[0].rgb);
  EXPECT_GT(std::count(image.rgb.begin(), image.rgb.end(), YELLOW_RGB), 500);
  EXPECT_EQ(count_lines(result.events, "mode 18 accepted"), 2);  // the search, the run
}

// A key after the sweeps ends the run; the menu comes back and ignores "x".
TEST_F(HeadlessTest, KeyEndsTheRunAndTheMenuComesBack) {
  const RunResult result = run_headless("start_x", "key 3\npolls 1000\nkey x\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(shows_menu(result.text)) << result.text;
  EXPECT_EQ(count_lines(result.events, "mode 18 accepted"), 2);
}

// The key that ends a run is the menu's: "3" starts a new run at once, "4" then ends the
// program with "bye!!".
TEST_F(HeadlessTest, ThreeRestartsTheRun) {
  const RunResult result =
      run_headless("restart", "key 3\npolls 10\nkey 3\npolls 20\nkey 3\npolls 5\nkey 4\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "bye!!\n");
  EXPECT_EQ(count_lines(result.events, "mode 18 accepted"), 4);  // the search, three runs
  EXPECT_TRUE(shows_menu(result.text));
}

// The parameter entry feeds the next run: a ball typed in on the eye axis close to the glass
// shows, after one sweep, as the 3 x 2 block of a near ball at the view origin (208, 288).
TEST_F(HeadlessTest, ParametersThenStart) {
  const RunResult result = run_headless("params_start",
                                        "key 2\n"
                                        "line 1\n"
                                        "line 4000\nline 12000\nline 500\n"
                                        "line 0\nline 0\nline 0\n"
                                        "line\nline\nline\nline\n"
                                        "key 3\npolls 1\n");
  EXPECT_EQ(result.status, 3);
  const Image image = read_ppm(result.screen_path);
  ASSERT_EQ(image.width, 640);
  int yellow = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.at(x, y) == YELLOW_RGB) {
        ++yellow;
        EXPECT_TRUE(x >= 207 && x <= 209 && y >= 288 && y <= 289) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(yellow, 6);
}

// A script that runs out inside the entry stops the runner there, with the entry's screen as
// it stands: the answer given echoed, the next prompt waiting.
TEST_F(HeadlessTest, ParametersEndOfScript) {
  const RunResult result = run_headless("params_dry", "key 2\nline 3\nline 1e3\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_NE(result.text.find("HOW MANY BALLS? (3 MAX):3"), std::string::npos) << result.text;
  EXPECT_NE(result.text.find("X POSITION 10000 - 1e3"), std::string::npos);
  EXPECT_NE(result.text.find("Y POSTIION 10000 -"), std::string::npos);
}

// A count of 0 at the entry, then a run: the box and no ball.
TEST_F(HeadlessTest, NoBallRun) {
  const RunResult result = run_headless("params_zero", "key 2\nline 0\nkey 3\npolls 50\n");
  EXPECT_EQ(result.status, 3);
  const Image image = read_ppm(result.screen_path);
  ASSERT_EQ(image.width, 640);
  EXPECT_EQ(std::count(image.rgb.begin(), image.rgb.end(), YELLOW_RGB), 0);
  EXPECT_EQ(image.at(156, 132), 0xFFFFFFu);  // a corner of the back wall, bright white
}

// The instructions page: stopped at its fifth wait, the ball and arrow show; six keys bring the
// menu back, and so do three function keys (two codes each).
TEST_F(HeadlessTest, Instructions) {
  const RunResult page = run_headless("instr_page", "key 1\nkey x\nkey x\nkey x\nkey x\n");
  EXPECT_EQ(page.status, 3);
  const Image image = read_ppm(page.screen_path);
  ASSERT_EQ(image.width, 640);
  EXPECT_EQ(image.at(169, 260), GREEN_RGB);
  EXPECT_EQ(image.at(170, 261), GREEN_RGB);
  EXPECT_EQ(image.at(175, 261), RED_RGB);

  const RunResult six = run_headless("instr_six", "key 1\ntype xxxxxx\n");
  EXPECT_EQ(six.status, 3);
  EXPECT_TRUE(shows_menu(six.text));
  const RunResult keys = run_headless("instr_f1", "key 1\nkey F1\nkey F1\nkey F1\n");
  EXPECT_EQ(keys.status, 3);
  EXPECT_TRUE(shows_menu(keys.text));
  const RunResult five = run_headless("instr_five", "key 1\ntype xxxxx\n");
  EXPECT_FALSE(shows_menu(five.text));
}

// Option 4.
TEST_F(HeadlessTest, Exit) {
  const RunResult result = run_headless("exit", "key 4\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "bye!!\n");
}

// Extreme start parameters typed in, then a long run: no crash (the sanitizer build checks the
// runner too).
TEST_F(HeadlessTest, ExtremeParametersRun) {
  const RunResult result = run_headless("extreme",
                                        "key 2\nline 3\n"
                                        "line 1e300\nline -1e300\nline 1e300\n"
                                        "line -1e300\nline 1e300\nline -1e300\n"
                                        "line 1e300\nline 1e300\nline -1e300\nline 1e10\n"
                                        "line\nline\nline\nline\nline\nline\nline\nline\nline\n"
                                        "line 1e10\n"
                                        "line 1e400\nline -1e400\nline 1e400\nline\nline\nline\n"
                                        "line 1e300\nline\nline\nline -1e10\n"
                                        "key 3\npolls 2000\nkey 3\npolls 100\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(count_lines(result.events, "mode 18 accepted"), 3);
}

}  // namespace
