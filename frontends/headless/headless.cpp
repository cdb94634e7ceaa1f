#include "frontends/headless/headless.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "frontends/headless/capture.h"
#include "frontends/screen_dump.h"
#include "platform/display.h"
#include "platform/process.h"

namespace vpc::headless {

namespace {

// Status of a run that could not start.
constexpr int STATUS_USAGE = cli::STATUS_USAGE;
// The program threw something it should not have.
constexpr int STATUS_INTERNAL_ERROR = 1;

constexpr std::string_view RUNNER_NAME = "spheratron-headless";

void report(const std::string& message) {
  const std::string line = printable(message);
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(RUNNER_NAME.size()), RUNNER_NAME.data(),
               line.c_str());
}

}  // namespace

int run(const std::vector<std::string>& args, ProgramEntry program) {
  std::string error;
  const std::optional<Options> options = parse_options(args, &error);
  if (!options) {
    report(error);
    return STATUS_USAGE;
  }
  if (options->help) {
    const std::string text = usage();
    write_standard_output(text.data(), text.size());
    return 0;
  }
  if (options->version) {
    std::puts(cli::version_line(RUNNER_NAME).c_str());
    return 0;
  }

  Script script;
  if (!options->keys_path.empty()) {
    std::string text;
    std::string reason;
    if (!read_file(options->keys_path, text, reason)) {
      report("cannot read the key script " + options->keys_path + ": " + reason);
      return STATUS_USAGE;
    }
    std::optional<Script> parsed = parse_script(text, &error);
    text = std::string();  // the keys are all that is needed now
    if (!parsed) {
      report(options->keys_path + ": " + error);
      return STATUS_USAGE;
    }
    script = std::move(*parsed);
  }

  std::FILE* events = nullptr;
  if (!options->events_path.empty()) {
    events = std::fopen(options->events_path.c_str(), "w");
    if (events == nullptr) {
      report("cannot write the event log " + options->events_path);
      return STATUS_USAGE;
    }
  }

  std::unique_ptr<Capture> capture;
  if (!options->audio_path.empty() || !options->video_path.empty()) {
    CaptureOptions capture_options;
    capture_options.audio_path = options->audio_path;
    capture_options.video_path = options->video_path;
    capture_options.video_scale = options->video_scale;
    capture_options.quiet = options->quiet;
    capture = Capture::open(capture_options, &error);
    if (!capture) {
      report(error);
      if (events != nullptr) {
        std::fclose(events);
      }
      return STATUS_USAGE;
    }
  }

  reset_machine(options->adapter);
  ScriptFrontend shown(script, options->speed_step);
  set_frontend(&shown);
  if (capture) {
    capture->attach(shown.clock());
  }
  if (events != nullptr) {
    set_event_log([events](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), events);
      std::fputc('\n', events);
    });
  }

  int status = 0;
  try {
    program();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  } catch (const std::exception& e) {
    report(std::string("the program failed: ") + e.what());
    status = STATUS_INTERNAL_ERROR;
  }
  flush_standard_output();
  set_event_log(nullptr);
  set_frontend(nullptr);

  if (events != nullptr && std::fclose(events) != 0) {
    report("cannot write the event log " + options->events_path);
    status = STATUS_USAGE;
  }
  if (capture) {
    if (!capture->finish(shown.clock().now_ns(), &error)) {
      report(error);
      status = STATUS_USAGE;
    }
    capture.reset();
  }
  if (!options->screen_path.empty() && !write_screen(options->screen_path, &error)) {
    report("cannot write the screen to " + options->screen_path + ": " + error);
    status = STATUS_USAGE;
  }
  if (!options->text_path.empty()) {
    const ScreenView view = screen_view();
    if (view.graphics) {
      report("the screen is in graphics mode " + std::to_string(view.mode) +
             ": no text written to " + options->text_path);
    } else if (!write_screen_text(options->text_path)) {
      report("cannot write the text to " + options->text_path);
      status = STATUS_USAGE;
    }
  }
  return status;
}

}  // namespace vpc::headless
