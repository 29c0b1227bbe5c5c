// BREAK on the home terminal: an interrupt while the terminal is open makes
// the next write to it fail with error 111.
#pragma once

namespace guardian::detail {

// Installs the interrupt handler (once; a second call does nothing).
void install_break_handler();
// Restores the interrupt handling that was there before.
void remove_break_handler();
// Whether an interrupt came since the last call; the request is used up.
bool take_break();

// A reader of a pipe that goes away must not kill the process: writes then
// fail with EPIPE and the run ends in order.
void ignore_broken_pipes();

}  // namespace guardian::detail
