// Menu option 3: the animation.
#pragma once

#include "state/state.h"

void run_simulation();
void draw_depth_marks(BallIndex index);
