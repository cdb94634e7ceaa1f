// The scripted headless runner: runs the program on the virtual PC with no window and no pacing,
// fed from a key script, and writes what the run showed and sounded.
#pragma once

#include <string>
#include <vector>

#include "frontends/headless/runner_options.h"
#include "frontends/headless/script_file.h"
#include "frontends/headless/script_frontend.h"

namespace vpc::headless {

// The program's entry point, handed in by the runner's main so that the front-end does not
// depend on the program.
using ProgramEntry = void (*)();

// The whole runner: options, script, the program's run, the dumps. Returns the exit status.
int run(const std::vector<std::string>& args, ProgramEntry program);

}  // namespace vpc::headless
