// Bounces off the six walls of the world box.
#pragma once

#include "state/state.h"

// Lower bound of the impact discriminant (speed squared at the wall), so that a start that cannot
// reach the wall still gets a rebound speed, sqrt(0.0003) or about 0.017 units per step.
constexpr double MIN_DISCRIMINANT = 0.0003;

// Tests the next position against the walls (high before low, axes x, y, z), bounces off each
// wall crossed with its tone, and commits the next fields as the current ones.

void check_walls(BallIndex index);
// Called by check_walls only, when their wall is crossed.
void bounce_left_wall(BallIndex index);
void bounce_right_wall(BallIndex index);
void bounce_ceiling(BallIndex index);
void bounce_floor(BallIndex index);
void bounce_front_wall(BallIndex index);
void bounce_back_wall(BallIndex index);
