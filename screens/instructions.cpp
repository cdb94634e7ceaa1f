// Menu option 1: the world box with captions explaining its axes and size, revealed in six key
// presses, then the ball and its arrow.
#include "screens/instructions.h"

#include <cstddef>
#include <cstdint>

#include "platform/display.h"
#include "render/projection.h"
#include "render/scene.h"

namespace {

constexpr int32_t PAGE_BACKGROUND_COLOR = 0x002A0000;  // 0x00BBGGRR: blue 42 of 63
constexpr int16_t BOX_COLOR = 16191;  // above every mode's highest index: the mode's highest colour
constexpr int16_t CAPTION_COLOR = 14;  // yellow
constexpr int16_t BALL_COLOR = 2;      // green
constexpr int16_t ARROW_COLOR = 4;     // red

// What one line of the page does.
enum class Action : uint8_t {
  caption,   // set the text position, then write the text
  position,  // set the text position only
  write,     // write the text at the position as it stands
  wait,      // wait for a key and throw it away
};

struct PageStep {
  Action action;
  int16_t row;
  int16_t column;
  const char* text;
};

// The captions about the world, in four stages.
// Quirk kept: "THE SIZE OF THE WORLD:" has its position set before the second key but is
// written only after it; and the captions name the run's 20000-unit world while the box drawn
// here is the 7000-unit one.
constexpr PageStep WORLD_CAPTIONS[] = {
    // action, row, column, text
    {Action::caption, 2, 33, "INSTRUCTIONS"},
    {Action::caption, 3, 5, "ORIGIN OF THE WORLD"},
    {Action::caption, 4, 5, "X=0,Y=0,Z=0"},
    {Action::wait, 0, 0, nullptr},
    {Action::caption, 6, 2, "POSITIVE ACCELERATION"},
    {Action::caption, 7, 2, "AND VELOCITY FOR:"},
    {Action::caption, 8, 2, "X IS TO THE RIGHT"},
    {Action::caption, 9, 2, "Y IS DOWN"},
    {Action::caption, 10, 2, "Z IS TO THE BACK"},
    {Action::position, 12, 7, nullptr},
    {Action::wait, 0, 0, nullptr},
    {Action::write, 0, 0, "THE SIZE OF THE WORLD:"},
    {Action::caption, 13, 7, "20000 x 20000 x 20000 PIXELS"},
    {Action::wait, 0, 0, nullptr},
    {Action::caption, 16, 30, "THE FRONT WALL IS MADE OF GLASS"},
    {Action::wait, 0, 0, nullptr},
};

// The captions after the ball is drawn, one stage each.
constexpr PageStep BALL_CAPTIONS[] = {
    // action, row, column, text
    {Action::caption, 19, 28, "THE BALL IS MADE OF 100% ELASTIC VGA RUBBER"},
    {Action::wait, 0, 0, nullptr},
    {Action::caption, 24, 14, "HAVE FUN EXPERIMENTING IN THE WORLD OF THE SPHERATRON!"},
    {Action::wait, 0, 0, nullptr},
};

struct ViewPoint {
  int16_t x, y;  // pixels from the view origin
};

// The ball: a 2 x 2 dot, set in this order.
constexpr ViewPoint BALL_PIXELS[] = {{-150, 20}, {-151, 20}, {-150, 21}, {-151, 21}};

// The arrow: each line starts at its point, 5 pixels right of the dot; two short lines make
// the head, the long one the shaft.
constexpr ViewPoint ARROW_POINT = {-145, 21};
constexpr ViewPoint ARROW_ENDS[] = {{-135, 17}, {-138, 28}, {90, 60}};

template <size_t N>
void run_steps(const PageStep (&steps)[N]) {
  for (const PageStep& step : steps) {
    switch (step.action) {
      case Action::caption:
        set_text_position(step.row, step.column);
        write_text(step.text);
        break;
      case Action::position:
        set_text_position(step.row, step.column);
        break;
      case Action::write:
        write_text(step.text);
        break;
      case Action::wait:
        // Quirk kept: a key without a character code gives two codes, and so two stages.
        wait_key();
        break;
    }
  }
}

void draw_ball_and_arrow() {
  set_draw_color(BALL_COLOR);
  for (const ViewPoint& p : BALL_PIXELS) {
    set_pixel(p.x, p.y);
  }
  set_draw_color(ARROW_COLOR);
  for (const ViewPoint& end : ARROW_ENDS) {
    move_to(ARROW_POINT.x, ARROW_POINT.y);
    line_to(end.x, end.y);
  }
}

}  // namespace

void show_instructions() {
  // Quirk kept: the instructions preset's 7000-unit world stays in force after this page
  // until the next run sets its own.
  set_instructions_view();
  open_scene();
  set_background_color(PAGE_BACKGROUND_COLOR);
  set_draw_color(BOX_COLOR);
  draw_world_box();
  set_text_color(CAPTION_COLOR);
  run_steps(WORLD_CAPTIONS);
  draw_ball_and_arrow();
  run_steps(BALL_CAPTIONS);
  set_video_mode(STARTUP_MODE);
}
