// Menu option 3: the animation.
#pragma once

#include "app/state.h"

void run_simulation();
void draw_depth_marks(BallIndex index);
