// Menu option 3: the box is drawn, then the balls in play move and leave trails of pixels until a
// key is pressed.
#include "screens/simulation.h"

#include <cstdint>

#include "physics/motion.h"
#include "physics/walls.h"
#include "platform/display.h"
#include "render/projection.h"
#include "render/scene.h"

namespace {

constexpr int32_t RUN_BACKGROUND_COLOR = 0x002A0000;  // 0x00BBGGRR: blue 42 of 63
constexpr int16_t BOX_COLOR = 16191;  // above every mode's highest index: the mode's highest colour
constexpr int16_t BALL_COLOR = 14;    // yellow

// The extra pixels that make a ball look larger the nearer it is. Each test is strict and
// independent; a ball that passes one passes every earlier one.
struct DepthMark {
  double below_z;      // world units: the mark is drawn when z is below this
  double column_step;  // pixels added to screen_x before truncation
  double row_step;     // pixels added to screen_y before truncation
};
constexpr DepthMark DEPTH_MARKS[] = {
    // below_z, column_step, row_step
    {9000, 1, 0},   // right
    {7000, 0, 1},   // below
    {5000, 1, 1},   // below right
    {2000, -1, 0},  // left
    {1000, -1, 1},  // below left
};

}  // namespace

void draw_depth_marks(BallIndex index) {
  const Ball& b = balls[index];
  for (const DepthMark& mark : DEPTH_MARKS) {
    if (b.z < mark.below_z) {
      // Quirk kept: the step is added before the truncation toward zero, so near the view
      // origin (a screen position strictly between -1 and 1) a mark lands on the ball's own pixel.
      set_pixel(to_int16(b.screen_x + mark.column_step), to_int16(b.screen_y + mark.row_step));
    }
  }
}

namespace {

// A ball's place on the screen and its pixels: the projection, the ball's pixel and its depth
// marks. Flattened, so that the projection and the pixel service are compiled into it rather
// than called. As calls (the optimiser keeps them out of line, for their size and their several
// callers) they cost the sweep a third again of what the same work costs written in one
// piece: every call gives up the ball's values held in registers and reloads them after.
[[gnu::flatten]] void draw_ball(BallIndex index) {
  project_ball(index);
  set_pixel(to_int16(balls[index].screen_x), to_int16(balls[index].screen_y));
  draw_depth_marks(index);
}

}  // namespace

void run_simulation() {
  set_simulation_view();
  open_scene();
  set_background_color(RUN_BACKGROUND_COLOR);
  set_draw_color(BOX_COLOR);
  draw_world_box();
  set_draw_color(BALL_COLOR);
  // After the box: the drawing used record 0 as its scratch point.
  for (int i = 0; i < MAX_BALLS; ++i) {
    balls[i] = start_balls[i];
  }

  do {
    // An int, so that the lowest 16-bit count cannot wrap around to a large index.
    for (int i = ball_count - 1; i >= 0; --i) {
      const auto index = static_cast<BallIndex>(i);
      advance_ball(index);
      apply_friction(index);
      check_walls(index);
      draw_ball(index);
    }
  } while (!key_waiting());

  // Quirk kept: the key that ends the run stays unread, so the menu acts on it ("3" starts a
  // new run at once, "4" ends the program).
  set_video_mode(STARTUP_MODE);
}
