// Menu option 2: the number of balls and each ball's ten start parameters, typed on the console.
#include "screens/parameters.h"

#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/display.h"
#include "state/state.h"

namespace {

constexpr size_t PROMPT_BUFFER_BYTES = 80;     // a heading or prompt: 79 characters and the zero
constexpr size_t LINE_BUFFER_BYTES = 16;       // a typed line: 15 characters and the zero
constexpr int16_t ENTRY_TEXT_COLOR = 9;        // light blue
constexpr int32_t ENTRY_BACKGROUND_COLOR = 0;  // black

constexpr char HEADER[] = "                        ** SET START PARAMETERS **\n";

constexpr int PARAMETER_COUNT = 10;

// The ten prompts in the order asked. A value too wide for the prompt buffer (a position of
// 1e80 with no decimals) is shown with the short form instead, so that it still shows.
// Quirk kept: "POSTIION" and the "%0.02f" of the y and z velocities are the original's texts.
struct ParameterPrompt {
  const char* format;        // the prompt, with the field's current value
  const char* short_format;  // the same prompt for a value too wide for the buffer
  double Ball::*field;
};
const ParameterPrompt PARAMETER_PROMPTS[PARAMETER_COUNT] = {
    // format, short_format, field
    {"X POSITION %0.0lf - ", "X POSITION %g - ", &Ball::x},
    {"Y POSTIION %0.0lf - ", "Y POSTIION %g - ", &Ball::y},
    {"Z POSTIION %0.0lf - ", "Z POSTIION %g - ", &Ball::z},
    {"X VELOCITY %0.2lf - ", "X VELOCITY %g - ", &Ball::vx},
    {"Y VELOCITY %0.02f - ", "Y VELOCITY %g - ", &Ball::vy},
    {"Z VELOCITY %0.02f - ", "Z VELOCITY %g - ", &Ball::vz},
    {"X ACCELERATION %0.3lf - ", "X ACCELERATION %g - ", &Ball::ax},
    {"Y ACCELERATION %0.3lf - ", "Y ACCELERATION %g - ", &Ball::ay},
    {"Z ACCELERATION %0.3lf - ", "Z ACCELERATION %g - ", &Ball::az},
    {"FRICTION %0.4lf - ", "FRICTION %g - ", &Ball::friction},
};

constexpr unsigned char LAST_CONTROL_CODE = 31;
constexpr unsigned char DELETE_CODE = 127;

// Codes 0 to 31 and 127; the zero of an empty line counts. Codes 128 to 255 are characters.
bool is_control_character(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code <= LAST_CONTROL_CODE || code == DELETE_CODE;
}

// The formats are the table's own literals, each with one double.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void format_prompt(char* buffer, const ParameterPrompt& prompt, double value) {
  const int length = console_format(buffer, PROMPT_BUFFER_BYTES, prompt.format, value);
  if (length < 0 || static_cast<size_t>(length) >= PROMPT_BUFFER_BYTES) {
    console_format(buffer, PROMPT_BUFFER_BYTES, prompt.short_format, value);
  }
}
#pragma GCC diagnostic pop

// One answer: an empty line or one that starts with a control character keeps the value, and so
// does a line with no number in it, so that nothing the user had is lost to a slip of the finger.
void store_answer(const char* line, double* field) {
  if (is_control_character(line[0])) {
    return;
  }
  bool converted = false;
  const double value = console_to_double(line, &converted);
  if (converted) {
    *field = value;
  }
}

}  // namespace

double read_number(const char* line) {
  return console_to_double(line, nullptr);
}

void enter_start_parameters() {
  set_background_color(ENTRY_BACKGROUND_COLOR);
  clear_screen();
  set_text_color(ENTRY_TEXT_COLOR);
  write_text(HEADER);
  write_text("HOW MANY BALLS? (3 MAX):");

  // Quirk kept: the "%i" read takes octal (010 is 8) and hexadecimal (0x2), and the count has
  // no lower bound: 0 or a negative count asks for no ball and a run moves none. A count beyond
  // 16 bits keeps its low 16 bits, as a 16-bit store did.
  console_scan_int(&ball_count);
  if (ball_count > MAX_BALLS) {
    ball_count = MAX_BALLS;
  }

  char prompt[PROMPT_BUFFER_BYTES];
  char line[LINE_BUFFER_BYTES];
  for (int16_t i = 0; i < ball_count; ++i) {
    Ball& record = start_balls[i];
    write_text("\n\n");
    console_format(prompt, sizeof prompt, "**** ENTER THE PARAMETERS FOR BALL %i ****", i + 1);
    write_text(prompt);
    write_text("\n");

    for (int p = 0; p < PARAMETER_COUNT; ++p) {
      const ParameterPrompt& parameter = PARAMETER_PROMPTS[p];
      if (p > 0) {
        write_text("\n");
      }
      format_prompt(prompt, parameter, record.*parameter.field);
      write_text(prompt);
      // Drops the rest of the count's line, and anything typed ahead.
      console_discard_input();
      if (!console_read_line(line, sizeof line)) {
        // No more input: every value not yet answered stays as it was.
        balls[i] = record;
        return;
      }
      store_answer(line, &(record.*parameter.field));
    }

    clear_screen();
    write_text(HEADER);
    balls[i] = record;
  }
}
