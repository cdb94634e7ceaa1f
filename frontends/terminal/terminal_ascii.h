// A terminal without UTF-8 (the locale says so) shows ASCII only: the picture's block characters
// become spaces in the colour that covers most of the cell, the PC's other characters their
// nearest ASCII look-alike.
#pragma once

#include "frontends/terminal/terminal_render.h"

namespace vpc::term {

// The ASCII character closest in look to this one (of the PC character set shown as Unicode);
// '?' for one with nothing close.
char nearest_ascii(char32_t ch);

// The cell as an ASCII terminal shows it. `kind` is how the picture's cells were drawn, so that
// its block characters are told from text.
Cell ascii_cell(const Cell& cell, CellKind kind);

}  // namespace vpc::term
