#include "guardian/terminal.h"

#include <signal.h>

#include <csignal>

namespace guardian::detail {

namespace {

volatile std::sig_atomic_t breakPending = 0;
struct sigaction previous {};
bool installed = false;

extern "C" void on_interrupt(int) {
  if (breakPending != 0) {
    // A second interrupt before the program wrote again: the operator means
    // it, and gets the action from before (which may tidy up the terminal),
    // or the default one.
    if (previous.sa_handler == SIG_IGN)
      signal(SIGINT, SIG_DFL);
    else
      sigaction(SIGINT, &previous, nullptr);
    raise(SIGINT);
    return;
  }
  breakPending = 1;
}

}  // namespace

void install_break_handler() {
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  breakPending = 0;
  if (sigaction(SIGINT, &action, &previous) == 0) installed = true;
}

void remove_break_handler() {
  if (!installed) return;
  sigaction(SIGINT, &previous, nullptr);
  installed = false;
  breakPending = 0;
}

bool take_break() {
  if (breakPending == 0) return false;
  breakPending = 0;
  return true;
}

void ignore_broken_pipes() {
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace guardian::detail
