// Setting up the one Guardian system that the process runs on: the system
// image and its identity, the startup message, the home terminal, and running
// a process body to its stop. Used by the launcher and by tests; the program's
// subsystems never include this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace guardian {

// The system's identity, from IMAGE/system.conf.
struct SystemIdentity {
  std::string node = "\\LOCAL";                      // with its backslash, upper case
  int number = 0;                                    // 0-254
  std::string os = "H06.25";                         // series letter and two numbers
  std::string defaultVolume = "$SYSTEM.SYSTEM";      // volume and subvolume
  std::vector<std::pair<std::string, int>> remotes;  // other nodes with numbers
};

struct AttachResult {
  bool ok = false;
  std::string message;  // what is wrong, naming the file and line where one is at fault
};

// Attaches the image at imageDir: reads system.conf (optional), checks that the
// directory exists. volumeOverride replaces `default` ("$VOL.SUBVOL", as the
// launcher's --volume). Closes whatever the previous system had open.
AttachResult attach_system(const std::string& imageDir,
                           std::optional<std::string> volumeOverride = std::nullopt);

// Files without a label get the code their content shows (an ELF object of
// 32-bit class, big-endian: 700; of 64-bit class: 800) instead of code 0, at
// the cost of one read of each such file when its directory is listed. Off by
// default; stays as set across attaches.
void infer_codes_of_unlabelled_files(bool on);

// The identity in force (after attach_system).
const SystemIdentity& system_identity();

// Standard output as the device $ZHOME: the host file descriptor it writes to
// (1 by default). A terminal shows as device type 6, anything else as 0.
void set_home_terminal_fd(int fd);

// The startup message that INITIALIZER hands over.
void set_startup_message(std::string message);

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

// Counts of what the layer asked of the host and of the program's calls, since
// the last reset: tests show with them that a search lists each directory once,
// that every open is closed, and how often a search was started.
struct HostCounters {
  long directoryListings = 0;  // host directory reads
  long hostOpens = 0;          // host files opened (any purpose)
  long hostCloses = 0;
  long hostReads = 0;     // host read calls
  long fileOpens = 0;     // successful FILE_OPEN_ calls
  long fileCloses = 0;    // successful FILE_CLOSE_ calls
  long searchStarts = 0;  // FILENAME_FINDSTART_ calls
  long openFiles = 0;     // Guardian files open right now
};
const HostCounters& host_counters();
void reset_host_counters();

}  // namespace guardian
