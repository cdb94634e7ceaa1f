#include "frontends/headless/headless.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "frontends/headless/capture.h"
#include "frontends/headless/output_files.h"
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
  if (const std::string conflict = same_file_conflict(*options); !conflict.empty()) {
    report(conflict);
    return STATUS_USAGE;
  }
  if (!options->video_path.empty() && !video_format_for(options->video_path)) {
    report("cannot tell the video format of " + options->video_path +
           " (name it .mp4, .webm or .gif)");
    return STATUS_USAGE;
  }

  Script script;
  if (!options->keys_path.empty()) {
    std::string text;
    std::string reason;
    if (!read_script_file(options->keys_path, text, reason)) {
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

  // Every output under a temporary name until the run has ended well.
  OutputFiles outputs;
  std::string reason;
  auto begin = [&](const std::string& target, const std::string& what, std::string& file) {
    if (target.empty()) {
      return true;
    }
    file = outputs.begin(target, &reason);
    if (file.empty()) {
      report("cannot write " + what + " " + target + ": " + reason);
      return false;
    }
    return true;
  };
  std::string screen_file;
  std::string text_file;
  std::string events_file;
  CaptureOptions capture_options;
  capture_options.audio_path = options->audio_path;
  capture_options.video_path = options->video_path;
  if (!begin(options->screen_path, "the screen to", screen_file) ||
      !begin(options->text_path, "the text to", text_file) ||
      !begin(options->events_path, "the event log", events_file) ||
      !begin(options->audio_path, "the sound to", capture_options.audio_file) ||
      !begin(options->video_path, "the video", capture_options.video_file)) {
    return STATUS_OUTPUT_NOT_WRITTEN;
  }

  std::FILE* events = nullptr;
  if (!events_file.empty()) {
    events = std::fopen(events_file.c_str(), "w");
    if (events == nullptr) {
      report("cannot write the event log " + options->events_path);
      return STATUS_OUTPUT_NOT_WRITTEN;
    }
  }

  std::unique_ptr<Capture> capture;
  if (!options->audio_path.empty() || !options->video_path.empty()) {
    capture_options.video_scale = options->video_scale;
    capture_options.quiet = options->quiet;
    capture_options.expected_end_ns = script.expected_end_ns();
    capture = Capture::open(capture_options, &error);
    if (!capture) {
      report(error);
      if (events != nullptr) {
        std::fclose(events);
      }
      return STATUS_OUTPUT_NOT_WRITTEN;
    }
    outputs.set_encoder(capture->encoder_process());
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

  // Each output in turn; the first that fails leaves the rest unwritten.
  bool written = true;
  if (events != nullptr && std::fclose(events) != 0) {
    report("cannot write the event log " + options->events_path);
    written = false;
  }
  if (capture) {
    if (!capture->finish(shown.clock().now_ns(), &error)) {
      report(error);
      written = false;
    }
    outputs.set_encoder(-1);
    capture.reset();
  }
  if (written && !screen_file.empty() && !write_screen(screen_file, &error)) {
    report("cannot write the screen to " + options->screen_path + ": " + error);
    written = false;
  }
  if (written && !text_file.empty()) {
    const ScreenView view = screen_view();
    if (view.graphics) {
      report("the screen is in graphics mode " + std::to_string(view.mode) +
             ": no text written to " + options->text_path);
      written = false;
    } else if (!write_screen_text(text_file)) {
      report("cannot write the text to " + options->text_path);
      written = false;
    }
  }
  // The run ended well when the program ended or the script ran out.
  const bool ended_well = status == 0 || status == STATUS_SCRIPT_ENDED;
  if (written && ended_well) {
    std::string not_written;
    if (!outputs.commit_all(&not_written)) {
      report("cannot rename into place: " + not_written);
      return STATUS_OUTPUT_NOT_WRITTEN;
    }
    return status;
  }
  if (const std::string not_written = outputs.abandon_all(); !not_written.empty()) {
    report("not written: " + not_written);
  }
  return ended_well ? STATUS_OUTPUT_NOT_WRITTEN : status;
}

}  // namespace vpc::headless
