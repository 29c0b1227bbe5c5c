#include "guardian/stop.h"

#include <unistd.h>

#include <cstdlib>

#include "guardian/state.h"

namespace guardian::detail {

void stop_process(bool abnormal, std::string_view text) {
  if (state().inProcess) throw ProcessStop{abnormal, std::string(text)};
  // No process body is running (a caller outside run_process). Every record
  // already went to the host with its own write, so nothing is lost.
  if (abnormal && !text.empty()) {
    std::string line(text);
    line += '\n';
    [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
  }
  std::exit(abnormal ? 1 : 0);
}

}  // namespace guardian::detail
