// The window's link to the X server, as far as SDL leaves it to us: what happens when the server
// goes away or refuses a request.
#pragma once

namespace vpc {

// From now on a lost connection to the X server (the server ended, the window's client killed by
// another program) or a failed request (the window destroyed by another program) ends the
// process with status 1 and one line on standard error, instead of Xlib's dump. Standard output
// is flushed first. Only for SDL's X11 video driver; elsewhere nothing changes.
void end_cleanly_on_x_errors();

}  // namespace vpc
