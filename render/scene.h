// Opening a graphics scene and drawing the world box.
#pragma once

#include <cstdint>

constexpr int16_t GRID_STEP = 1000;  // world units between grid lines

void open_scene();
void draw_world_box();
