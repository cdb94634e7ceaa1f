#include "app/program.h"

#include <cstdint>

#include "platform/console.h"
#include "platform/display.h"
#include "platform/process.h"
#include "screens/instructions.h"
#include "screens/parameters.h"
#include "screens/simulation.h"
#include "state/state.h"

namespace {

constexpr int16_t HIGHEST_MODE_TRIED = 18;   // 640 x 480, sixteen colours
constexpr int16_t MONOCHROME_TEXT_MODE = 7;  // accepted by monochrome adapters, but text only
constexpr int16_t LOWEST_GRAPHICS_MODE = 4;  // every mode below is a text mode (or -1)

constexpr int16_t MENU_RULE_COLOR = 9;  // light blue
constexpr int16_t MENU_TEXT_COLOR = 2;  // green
constexpr int16_t PROMPT_ROW = 19;      // the answer is typed one blank after the prompt's colon
constexpr int16_t PROMPT_COLUMN = 22;

constexpr char MENU_RULE[] =
    "*******************************************************************************";
static_assert(sizeof MENU_RULE - 1 == 79, "the menu's rules are 79 characters wide");

constexpr char NO_GRAPHICS_MESSAGE[] = "I CAN'T TURN THE GRAPHICS STUFF ON.  SEE YA!";

// The first mode, from `mode` downwards, that the display accepts. -1 (the start-up mode) is
// always accepted, so the search ends there at the latest.
int16_t first_accepted_mode(int16_t mode) {
  while (set_video_mode(mode) == 0 && mode != INT16_MIN) {
    mode = wrap_int16(mode - 1);
  }
  return mode;
}

}  // namespace

int16_t detect_graphics_mode() {
  int16_t mode = first_accepted_mode(HIGHEST_MODE_TRIED);
  if (mode == MONOCHROME_TEXT_MODE) {
    mode = first_accepted_mode(MONOCHROME_TEXT_MODE - 1);
  }
  if (mode < LOWEST_GRAPHICS_MODE) {
    set_video_mode(STARTUP_MODE);
    console_printf("%s", NO_GRAPHICS_MESSAGE);
    end_process(0);
  }
  // The scene's frame is drawn at frame_right + 1 and frame_bottom + 1: the last column and row.
  const VideoConfig config = get_video_config();
  frame_right = wrap_int16(config.pixel_columns - 2);
  frame_bottom = wrap_int16(config.pixel_rows - 2);
  set_video_mode(STARTUP_MODE);
  return mode;
}

char show_main_menu() {
  clear_screen();
  set_text_color(MENU_RULE_COLOR);
  write_text("\n\n");
  write_text(MENU_RULE);
  write_text("\n\n");
  set_text_color(MENU_TEXT_COLOR);
  write_text("                 THE 3D SPHERATRON BY KELDORANE (V 1.0)\n");
  write_text("                                 MAIN MENU\n\n\n\n\n");
  write_text("  1. INSTRUCTIONS\n");
  write_text("  2. SET START PARAMETERS\n");
  write_text("  3. START\n");
  write_text("  4. EXIT\n\n\n\n\n");
  write_text("  INPUT YOUR OPTION:\n");
  set_text_color(MENU_RULE_COLOR);
  write_text(MENU_RULE);
  set_text_color(MENU_TEXT_COLOR);
  set_text_position(PROMPT_ROW, PROMPT_COLUMN);
  for (;;) {
    // Whatever a typed line left unread (the rest of the ball-count line) is dropped, so that
    // the parameter entry's next read starts from new input.
    console_discard_input();
    // Quirk kept: every code wait_key returns is tested, so the scan code of a key without a
    // character code chooses an option when it equals "1" to "4" (Alt+N, scan code 0x31,
    // chooses option 1).
    const uint8_t key = wait_key();
    if (key >= '1' && key <= '4') {
      return static_cast<char>(key);
    }
  }
}

void spheratron_main() {
  graphics_mode = detect_graphics_mode();
  load_default_parameters();
  for (;;) {
    switch (show_main_menu()) {
      case '1':
        show_instructions();
        break;
      case '2':
        enter_start_parameters();
        break;
      case '3':
        run_simulation();
        break;
      case '4':
        // The menu stays on the screen.
        console_printf("bye!!\n");
        end_process(0);
      default:
        break;
    }
  }
}
