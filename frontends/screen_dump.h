// Pictures of the virtual PC's screen as files, for the headless runner.
#pragma once

#include <string>

namespace vpc {

// The screen as a monitor shows it (render_rgb), as a binary PPM (P6). False on an I/O error.
bool write_screen_ppm(const std::string& path);

// In a text mode: the rows of characters (trailing blanks kept, code 0 as a blank), one blank
// line, then the same rows with each cell's foreground colour index as one hex digit. False in
// a graphics mode or on an I/O error.
bool write_screen_text(const std::string& path);

}  // namespace vpc
