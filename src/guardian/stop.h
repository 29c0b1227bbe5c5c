// How the process stops: PROCESS_STOP_ and an orderly end on a gone pipe
// reader both come here.
#pragma once

#include <string>
#include <string_view>

namespace guardian::detail {

// How the process is being stopped: caught by run_process only.
struct ProcessStop {
  bool abnormal = false;
  std::string text;
};

// Ends the process: throws ProcessStop inside run_process; outside one, ends
// the host process the way the launcher would (the termination text of an
// abnormal stop on standard error).
[[noreturn]] void stop_process(bool abnormal, std::string_view text);

}  // namespace guardian::detail
