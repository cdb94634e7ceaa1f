// Process entry point: reads the options, picks the front-end and runs the program on it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "frontends/frontend_settings.h"
#include "frontends/frontends.h"
#include "frontends/options.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  vpc::cli::CommonSettings settings;
  const vpc::cli::Table table = vpc::cli::program_options(settings, vpc::frontend_names());
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string error;
  if (!vpc::cli::parse(table, args, &error)) {
    std::fprintf(stderr, "spheratron: %s\n", error.c_str());
    return vpc::cli::STATUS_USAGE;
  }
  if (settings.help) {
    std::fputs(vpc::cli::program_usage(table).c_str(), stdout);
    return vpc::finish_process(0, "spheratron");
  }
  if (settings.version) {
    std::puts(vpc::cli::version_line("spheratron").c_str());
    return vpc::finish_process(0, "spheratron");
  }
  vpc::set_frontend_settings(settings.frontend_settings);
  vpc::reset_machine(settings.adapter);
  std::string why_none;
  if (!vpc::start_frontend(settings.frontend, &why_none)) {
    std::fprintf(stderr, "spheratron: %s\n", why_none.c_str());
    return 1;
  }
  int status = 0;
  try {
    spheratron_main();
  } catch (const vpc::ProcessExit& exit) {
    status = exit.status;
  }
  status = vpc::finish_process(status, "spheratron");
  if (!why_none.empty()) {
    // No front-end could start: the program has said it in its own words; this says why.
    std::fprintf(stderr, "spheratron: %s\n", why_none.c_str());
  }
  return status;
}
