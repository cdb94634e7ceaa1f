#include "render/scene.h"

#include "platform/display.h"
#include "render/projection.h"
#include "sound/speaker.h"
#include "state/state.h"

namespace {

constexpr int16_t BOX_TONE_DURATION = 2000;  // busy-loop passes after each path
constexpr uint16_t X_LINES_TONE_HZ = 1000;   // lines at each x: floor, back wall, ceiling
constexpr uint16_t Z_RINGS_TONE_HZ = 2000;   // rings around the box at each depth
constexpr uint16_t Y_LINES_TONE_HZ = 3000;   // lines at each y: right wall, back wall, left wall

// The box drawing's scratch point.
Ball& scratch() {
  return balls[0];
}

// Projects (x, y, z) through the scratch record and moves there (the path's first corner) or
// draws a line there.
void path_corner(double x, double y, double z, bool first) {
  Ball& point = scratch();
  point.x = x;
  point.y = y;
  point.z = z;
  project_ball(0);
  const int16_t sx = to_int16(point.screen_x);
  const int16_t sy = to_int16(point.screen_y);
  if (first) {
    move_to(sx, sy);
  } else {
    line_to(sx, sy);
  }
}

}  // namespace

void open_scene() {
  // A failed mode change goes unnoticed: start-up chose a mode that works.
  set_video_mode(graphics_mode);
  // The mode change put the origin at the top-left pixel and chose the mode's highest colour.
  draw_rectangle(0, 0, wrap_int16(frame_right + 1), wrap_int16(frame_bottom + 1));
  set_view_origin(origin_x, origin_y);
}

void draw_world_box() {
  // Quirk kept: ball record 0 is the scratch point, and each family's loop variable is that
  // record's own field; a run reloads the records afterwards.
  Ball& v = scratch();
  const double wx = world_x;
  const double wy = world_y;
  const double wz = world_z;

  // At each x: along the floor to the back, up the back wall, along the ceiling to the front.
  v.x = 0;
  v.y = 0;
  v.z = 0;
  for (; v.x < world_x + 1; v.x += GRID_STEP) {
    path_corner(v.x, wy, 0, true);
    path_corner(v.x, wy, wz, false);
    path_corner(v.x, 0, wz, false);
    path_corner(v.x, 0, 0, false);
    play_tone(BOX_TONE_DURATION, X_LINES_TONE_HZ);
  }

  // At each depth: a ring down the left wall, across the floor, up the right wall and across
  // the ceiling; the first one is the front wall's outline.
  v.x = 0;
  v.y = 0;
  v.z = 0;
  for (; v.z < world_z + 1; v.z += GRID_STEP) {
    path_corner(0, 0, v.z, true);
    path_corner(0, wy, v.z, false);
    path_corner(wx, wy, v.z, false);
    path_corner(wx, 0, v.z, false);
    path_corner(0, 0, v.z, false);
    play_tone(BOX_TONE_DURATION, Z_RINGS_TONE_HZ);
  }

  // At each height: along the right wall to the back, across the back wall, along the left
  // wall to the front.
  v.x = 0;
  v.y = 0;
  v.z = 0;
  for (; v.y < world_y + 1; v.y += GRID_STEP) {
    path_corner(wx, v.y, 0, true);
    path_corner(wx, v.y, wz, false);
    path_corner(0, v.y, wz, false);
    path_corner(0, v.y, 0, false);
    play_tone(BOX_TONE_DURATION, Y_LINES_TONE_HZ);
  }
}
