// Setting up the one Guardian system that the process runs on: the system
// image and its identity, the startup message, the home terminal, and running
// a process body to its stop. Used by the launcher and by tests; the program's
// subsystems never include this header.
#pragma once

#include <optional>
#include <string>

#include "guardian/counters.h"
#include "guardian/system_conf.h"

namespace guardian {

struct AttachResult {
  bool ok = false;
  std::string message;  // what is wrong, naming the file and line where one is at fault
};

// Attaches the image at imageDir: reads system.conf (optional), checks that the
// directory exists. volumeOverride replaces `default` ("$VOL.SUBVOL", as the
// launcher's --volume). Closes whatever the previous system had open.
AttachResult attach_system(const std::string& imageDir,
                           std::optional<std::string> volumeOverride = std::nullopt);

// The identity in force (after attach_system).
const SystemIdentity& system_identity();

// Standard output as the device $ZHOME: the host file descriptor it writes to
// (1 by default). A terminal shows as device type 6, anything else as 0.
void set_home_terminal_fd(int fd);

// The startup message that INITIALIZER hands over.
void set_startup_message(std::string message);

// The number of concurrent reads of program headers ahead of the process;
// 1 (the default) reads nothing ahead. The report is the same either way.
void set_read_ahead_jobs(int jobs);

// How a process body ended.
struct ProcessEnd {
  bool abnormal = false;
  std::string terminationText;
  // The first error with which a disk file (the OUT file) refused a record:
  // the file ends with the last whole line it took, and a later line was
  // lost. 0 when every record was written.
  int refusedWrite = 0;
};

// Runs body until it stops the process (PROCESS_STOP_, STOP) or returns, then
// closes every file the process left open. The termination text of an abnormal
// stop is returned, not printed.
ProcessEnd run_process(void (*body)());

// Counts of what the layer asked of the host, since the last reset.
const HostCounters& host_counters();
void reset_host_counters();

}  // namespace guardian
