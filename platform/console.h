// The console streams: standard output, and standard input as the DOS console gave it
// (lines typed on the keyboard, echoed at the console cursor).
#pragma once

#include <cstddef>
#include <cstdint>

// Formatted output to standard output.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The "%i" read: skips white space including line feeds, takes a decimal, octal (leading 0) or
// hexadecimal (leading 0x) number and leaves the rest of the line buffered. Returns false, with
// *value unchanged, when no number can be read (including the end of input). A number that does
// not fit in 16 bits stores its low 16 bits.
bool console_scan_int(int16_t* value);

// Drops whatever standard input holds buffered.
void console_discard_input();

// Reads one line (up to the line feed, which is dropped) into buffer, never more than size - 1
// characters and a terminating zero. A line typed for this read takes at most size - 1
// characters: further keys are refused, each with a short beep, so the screen shows what the
// buffer holds; Backspace takes back a character and Esc the whole line. The rest of a line
// typed earlier (after a number read from it) is cut to fit. Returns false when no further line
// can be read (the buffer then holds an empty string).
bool console_read_line(char* buffer, size_t size);

// snprintf that never overruns: returns the length the full text would have had.
int console_format(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The "%lf" conversion: leading white space skipped, the longest prefix that forms a decimal
// floating-point number (an exponent allowed) taken. "inf", "nan" and hexadecimal are not decimal
// numbers. Sets *converted (when given) to whether a number was found; returns 0 when none was.
double console_to_double(const char* text, bool* converted);
