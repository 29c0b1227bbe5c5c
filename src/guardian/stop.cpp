#include "guardian/stop.h"

#include <unistd.h>

#include <cstdlib>

#include "guardian/gathered_output.h"
#include "guardian/state.h"

namespace guardian::detail {

void stop_process(bool abnormal, std::string_view text) {
  // Every stop sends the records gathered for standard output before
  // anything else is said; a refusal is noted when the files close.
  (void)flush_gathered();
  if (state().inProcess) throw ProcessStop{abnormal, std::string(text)};
  // No process body is running (a caller outside run_process), so nothing
  // was gathered: every record already went to the host with its own write.
  if (abnormal && !text.empty()) {
    std::string line(text);
    line += '\n';
    [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
  }
  std::exit(abnormal ? 1 : 0);
}

}  // namespace guardian::detail
