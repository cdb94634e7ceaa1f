// One ball's motion step under constant acceleration and friction.
#pragma once

#include "app/state.h"

void advance_ball(BallIndex index);
void apply_friction(BallIndex index);
