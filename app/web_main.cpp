// Entry point of the web page's program.
#include "app/program.h"
#include "frontends/web/web.h"
#include "state/state.h"

namespace {

// Each run on the page starts as a fresh process would.
void run_program() {
  reset_program_state();
  spheratron_main();
}

}  // namespace

int main() {
  vpc::web::run(run_program);
}
