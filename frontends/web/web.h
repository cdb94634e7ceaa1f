// The web front-end: the virtual PC on a page (canvas, keyboard, Web Audio), at the pace of a
// period machine on the browser's clock. Built only by the browser configuration.
#pragma once

namespace vpc::web {

// The program's entry point, handed in by the page's main so that the front-end does not depend
// on the program.
using ProgramEntry = void (*)();

// Runs the program on the page; when it ends, shows its last output and runs it again, on a
// fresh virtual PC, each time the page asks.
[[noreturn]] void run(ProgramEntry program);

}  // namespace vpc::web
