// Process entry point: picks the front-end that fits this machine and runs the program on it.
#include "app/program.h"
#include "frontends/frontends.h"
#include "platform/machine.h"

int main() {
  try {
    vpc::start_best_frontend();
    spheratron_main();
  } catch (const vpc::ProcessExit& exit) {
    return exit.status;
  }
  return 0;
}
