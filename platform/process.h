// Ending the process.
#pragma once

// Flushes standard output, lets the front-end restore what it changed, and ends the process with
// this status. Never returns.
[[noreturn]] void end_process(int status);
