// Setting up the one Guardian system that the process runs on: the system
// image and its identity, the startup message, the home terminal, and running
// a process body to its stop. Used by the launcher and by tests; the program's
// subsystems never include this header.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guardian/counters.h"
#include "guardian/program_codes.h"
#include "guardian/run_record.h"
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

// Symbolic links of the image whose target lies outside it are followed
// (an image assembled from links to other disks) instead of being treated
// as absent and named in the run record. Off by default; stays as set
// across attaches. Writing never leads out of the image either way.
void follow_links_out_of_image(bool on);

// Files without a label get the code their content shows (an ELF object of
// big-endian data: the code codes gives its class) instead of code 0, at the
// cost of one read of each such file when its directory is listed. Off (no
// codes) by default; stays as set across attaches.
void infer_codes_of_unlabelled_files(std::optional<ElfProgramCodes> codes);

// The identity in force (after attach_system).
const SystemIdentity& system_identity();

// Where a disk file of the image lives on the host: its path relative to the
// image directory ("G/data/apps/main,101"), for reports that point at the
// file itself, in path (whose room is used again). False, and path empty,
// when the name is no disk file of the image.
bool host_path_of(std::string_view name, std::string& path);

// Standard output as the device $ZHOME: the host file descriptor it writes to
// (1 by default). A terminal shows as device type 6, anything else as 0.
void set_home_terminal_fd(int fd);

// The startup message that INITIALIZER hands over.
void set_startup_message(std::string message);

// The number of concurrent reads of program headers ahead of the process;
// 1 (the default) reads nothing ahead. The report is the same either way.
void set_read_ahead_jobs(int jobs);

// The file codes of the program files the program inspects: their heads
// are read ahead, and progress counts them. None until set; stays as set
// across attaches.
void set_program_codes(std::span<const INT> codes);

// How a process body ended.
struct ProcessEnd {
  bool abnormal = false;
  std::string terminationText;
  // What the run could not do: outputs that refused a record (the OUT file
  // then ends with the last whole line it took, and later lines were lost),
  // directories the search passed over, why a name could not be opened.
  RunRecord record;
};

// Runs body until it stops the process (PROCESS_STOP_, STOP) or returns, then
// closes every file the process left open. The termination text of an abnormal
// stop is returned, not printed.
ProcessEnd run_process(void (*body)());

// What the run in progress has noted so far (the same record that its end
// gives): a report written before the end can tell whether it is whole.
const RunRecord& run_record();

// What a Guardian error number means, in a few words ("disk full").
std::string_view error_meaning(int error);

// Counts of what the layer asked of the host, since the last reset.
const HostCounters& host_counters();
void reset_host_counters();

}  // namespace guardian
