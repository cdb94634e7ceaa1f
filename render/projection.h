// One-point perspective projection and the two view presets.
#pragma once

#include "state/state.h"

void project_ball(BallIndex index);
void set_instructions_view();
void set_simulation_view();
