// Screen pictures as files: the PPM of the screen as shown, and the text dump of a text mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/screen_dump.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "support/fixture.h"

namespace {

class ScreenDump : public testing_support::MachineTest {
 protected:
  std::string path(const std::string& name) const {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + "spheratron_" + info->name() + "_" + name;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      result.push_back(line);
    }
    return result;
  }
};

TEST_F(ScreenDump, PpmHasTheModesSizeAndColours) {
  const struct {
    int16_t mode;
    int width, height;
  } cases[] = {
      // mode, picture width, picture height
      {3, 720, 400}, {1, 720, 400}, {18, 640, 480}, {16, 640, 350}, {13, 320, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_NE(set_video_mode(c.mode), 0);
    if (vpc::screen_view().graphics) {
      set_background_color(0x002A0000);
      set_draw_color(14);
      set_pixel(1, 0);
    }
    const std::string file = path("screen.ppm");
    ASSERT_TRUE(vpc::write_screen_ppm(file));
    const std::string ppm = read(file);
    const std::string header =
        "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    ASSERT_EQ(ppm.size(), header.size() + static_cast<size_t>(c.width * c.height * 3));
    if (vpc::screen_view().graphics) {
      EXPECT_EQ(ppm.substr(header.size(), 6), std::string("\x00\x00\xAA\xFF\xFF\x55", 6));
    }
  }
  EXPECT_FALSE(vpc::write_screen_ppm("/nonexistent/dir/screen.ppm"));
}

TEST_F(ScreenDump, TextDumpRowsThenColours) {
  set_text_color(12);
  write_text("Hello");
  set_text_position(2, 79);
  set_text_color(9);
  write_text("end");  // wraps: "en" at the end of row 2, "d" at the start of row 3
  set_text_position(25, 1);
  write_text("\x01");  // a glyph, written as its code
  const std::string file = path("screen.txt");
  ASSERT_TRUE(vpc::write_screen_text(file));
  const std::vector<std::string> rows = lines(read(file));
  ASSERT_EQ(rows.size(), 51u);
  for (int row = 0; row < 25; ++row) {
    EXPECT_EQ(rows[row].size(), 80u) << row;  // trailing blanks kept
    EXPECT_EQ(rows[26 + row].size(), 80u) << row;
  }
  EXPECT_EQ(rows[0], "Hello" + std::string(75, ' '));
  EXPECT_EQ(rows[1], std::string(78, ' ') + "en");
  EXPECT_EQ(rows[2].substr(0, 2), "d ");
  EXPECT_EQ(rows[24][0], '\x01');
  EXPECT_EQ(rows[25], "");
  EXPECT_EQ(rows[26], "CCCCC" + std::string(75, '7'));
  EXPECT_EQ(rows[27].substr(76), "7799");
  EXPECT_EQ(rows[28].substr(0, 2), "97");
}

TEST_F(ScreenDump, TextDumpOfAFortyColumnMode) {
  ASSERT_NE(set_video_mode(1), 0);
  write_text("forty");
  const std::string file = path("screen.txt");
  ASSERT_TRUE(vpc::write_screen_text(file));
  const std::vector<std::string> rows = lines(read(file));
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(rows[0], "forty" + std::string(35, ' '));
  EXPECT_EQ(rows[50], std::string(40, '7'));
}

TEST_F(ScreenDump, NoTextDumpInGraphicsModesOrUnwritablePaths) {
  EXPECT_FALSE(vpc::write_screen_text("/nonexistent/dir/screen.txt"));
  ASSERT_NE(set_video_mode(18), 0);
  EXPECT_FALSE(vpc::write_screen_text(path("graphics.txt")));
}

}  // namespace
