#include "frontends/interactive/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "frontends/interactive/frontends.h"
#include "frontends/shared/frontend_settings.h"
#include "frontends/shared/options.h"
#include "platform/machine.h"
#include "platform/standard_output.h"

namespace vpc::interactive {

int run(const std::vector<std::string>& args, void (*program)()) {
  cli::CommonSettings settings;
  const cli::Table table = cli::program_options(settings, frontend_names());
  std::string error;
  if (!cli::parse(table, args, &error)) {
    std::fprintf(stderr, "spheratron: %s\n", error.c_str());
    return cli::STATUS_USAGE;
  }
  if (settings.help) {
    std::fputs(cli::program_usage(table).c_str(), stdout);
    return finish_process(0, "spheratron");
  }
  if (settings.version) {
    std::puts(cli::version_line("spheratron").c_str());
    return finish_process(0, "spheratron");
  }
  // The command line before the environment.
  std::string frontend = settings.frontend;
  if (const char* named = std::getenv(FRONTEND_VARIABLE); frontend.empty() && named) {
    frontend = named;
  }
  // The look likewise; a look the variable names that is none is refused as the option's would be.
  if (const char* look = std::getenv(cli::MONITOR_VARIABLE); !settings.monitor_named && look) {
    const std::optional<MonitorLook> named = cli::monitor_look_from_text(look);
    if (!named) {
      std::fprintf(stderr, "spheratron: %s=%s is not a look: use %s\n", cli::MONITOR_VARIABLE,
                   cli::printable(look).c_str(), cli::MONITOR_LOOK_NAMES);
      return cli::STATUS_USAGE;
    }
    settings.frontend_settings.monitor = *named;
  }
  set_frontend_settings(settings.frontend_settings);
  reset_machine(settings.adapter);
  std::string why_none;
  if (!start_frontend(frontend, &why_none)) {
    std::fprintf(stderr, "spheratron: %s\n", cli::printable(why_none).c_str());
    return cli::STATUS_USAGE;
  }
  int status = 0;
  try {
    program();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  status = finish_process(status, "spheratron");
  if (!why_none.empty()) {
    // No front-end could start: the program has said it in its own words; this says why.
    std::fprintf(stderr, "spheratron: %s\n", cli::printable(why_none).c_str());
  }
  return status;
}

}  // namespace vpc::interactive
