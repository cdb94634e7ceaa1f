// One ball's motion step under constant acceleration and friction.
#pragma once

#include "state/state.h"

// The factor of the acceleration term, half of acceleration times one step squared; the wall
// bounces use it too.
constexpr double ACCELERATION_TERM_FACTOR = 0.5;

void advance_ball(BallIndex index);
void apply_friction(BallIndex index);
