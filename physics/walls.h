// Bounces off the six walls of the world box.
#pragma once

#include "app/state.h"

constexpr double MIN_DISCRIMINANT = 0.0003;

void check_walls(BallIndex index);
void bounce_left_wall(BallIndex index);
void bounce_right_wall(BallIndex index);
void bounce_ceiling(BallIndex index);
void bounce_floor(BallIndex index);
void bounce_front_wall(BallIndex index);
void bounce_back_wall(BallIndex index);
