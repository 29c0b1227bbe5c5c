// Attaching the system image, and running a process body on it. The reset
// between runs is done here, from the top: every part of the layer below
// forgets what it holds of the image.
#include "guardian/system.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "guardian/file_table.h"
#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/image_bounds.h"
#include "guardian/locate.h"
#include "guardian/names.h"
#include "guardian/program_codes.h"
#include "guardian/progress.h"
#include "guardian/read_ahead.h"
#include "guardian/read_ahead_plan.h"
#include "guardian/search.h"
#include "guardian/state.h"
#include "guardian/stop.h"
#include "guardian/system_conf.h"

namespace guardian {

namespace {

using detail::state;

constexpr std::size_t kMaxConfSize = std::size_t{64} * 1024;

// Closes every file and search and forgets every listing and what was fed
// to the read-ahead: the run, or the next one, sees the image as it is then.
void reset_layer() {
  detail::reset_read_ahead();  // no worker outlives the run
  detail::reset_files();
  detail::reset_searches();
  detail::set_search_hooks(detail::read_ahead_plan());
  detail::reset_locations();
}

// Reads a whole small file through the host; ENOENT when it is missing.
int read_small_file(const std::string& path, std::string& text) {
  int fd = -1;
  if (int error = detail::host_open(path, host::OpenMode::kRead, fd); error != 0) return error;
  text.clear();
  std::array<char, 4096> chunk{};
  int error = 0;
  for (;;) {
    std::size_t count = 0;
    error = detail::host_read(fd, chunk, static_cast<std::int64_t>(text.size()), count);
    if (error != 0 || count == 0) break;
    text.append(chunk.data(), count);
    if (text.size() > kMaxConfSize) {
      error = EFBIG;
      break;
    }
  }
  detail::host_close(fd);
  return error;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The identity that IMAGE/system.conf gives, the default one when there is
// none; an error message when it is at fault.
std::string read_identity(const std::string& dir, SystemIdentity& identity) {
  const std::string confPath = dir + "/system.conf";
  // A system.conf that exists but is no regular file (a FIFO, a device) is
  // refused, not taken as missing: the run would otherwise go on with an
  // identity the user did not give.
  host::PathInfo confInfo;
  const int statError = host::current().stat_path(confPath, confInfo);
  if (statError == 0 && confInfo.kind != host::Kind::kFile) {
    return confPath + ": not a regular file";
  }
  // A link whose target is missing is no missing file either.
  if (statError == ENOENT && host::current().stat_entry(confPath, confInfo) == 0) {
    return confPath + ": a symbolic link to nothing (its target does not exist)";
  }
  std::string text;
  if (const int error = read_small_file(confPath, text); error != 0) {
    if (error == ENOENT) return {};
    return confPath + ": cannot read: " + std::strerror(error);
  }
  ConfResult conf = parse_system_conf(text, confPath);
  if (conf.error.empty()) identity = std::move(conf.identity);
  return conf.error;
}

std::string check_image(const std::string& dir) {
  if (dir.empty()) return "no system image given";
  host::PathInfo info;
  if (const int error = host::current().stat_path(dir, info); error != 0) {
    return dir + ": cannot open the system image: " + std::strerror(error);
  }
  if (info.kind != host::Kind::kDirectory) return dir + ": the system image is not a directory";
  if (host::current().stat_path(dir + "/G", info) != 0 || info.kind != host::Kind::kDirectory) {
    return dir + ": not a system image (it has no G directory)";
  }
  return {};
}

}  // namespace

AttachResult attach_system(const std::string& imageDir, std::optional<std::string> volumeOverride) {
  reset_layer();
  reset_host_counters();

  const std::string dir = strip_trailing_slashes(imageDir);
  if (std::string fault = check_image(dir); !fault.empty()) return AttachResult{false, fault};
  SystemIdentity identity;
  if (std::string fault = read_identity(dir, identity); !fault.empty()) {
    return AttachResult{false, fault};
  }
  if (volumeOverride) {
    const std::optional<std::string> volume = parse_default_volume(*volumeOverride);
    if (!volume) {
      return AttachResult{false, "invalid volume \"" + *volumeOverride +
                                     "\" (a volume and subvolume, such as $DATA.WORK)"};
    }
    identity.defaultVolume = *volume;
  }

  detail::SystemState& s = state();
  s.imageDir = dir;
  detail::set_image_bounds(dir);
  s.identity = std::move(identity);
  return AttachResult{true, {}};
}

const SystemIdentity& system_identity() {
  return state().identity;
}

bool host_path_of(std::string_view name, std::string& path) {
  static std::string hostPath;  // kept: no allocation per name
  if (!detail::locate_in_last_directory(name, hostPath)) {
    names::ParsedName parsed;
    static std::string storage;
    if (names::resolve_plain(name, detail::defaults(), parsed, storage) != err::kOk) return false;
    const detail::Location where = detail::locate(parsed, &hostPath);
    if (where.error != err::kOk || where.directory) hostPath.clear();
    // The next files of this directory are found without a parse.
    if (!hostPath.empty()) detail::locate_in_last_directory(name, hostPath);
  }
  const std::string& image = state().imageDir;
  path.clear();
  if (hostPath.size() <= image.size() || !hostPath.starts_with(image) ||
      hostPath[image.size()] != '/') {
    return false;
  }
  path.append(hostPath, image.size() + 1);
  return true;
}

void set_home_terminal_fd(int fd) {
  state().homeFd = fd;
}

void set_startup_message(std::string message) {
  state().startupMessage = std::move(message);
}

ProcessEnd run_process(void (*body)()) {
  detail::SystemState& s = state();
  if (s.inProcess) return ProcessEnd{true, "a process is already running", {}};
  reset_layer();  // the run sees the image as it is now
  s.inProcess = true;
  detail::reset_scan_progress();
  s.run = RunRecord{};
  s.unlistedPaths.clear();
  s.linksOutside.clear();
  ProcessEnd end;
  try {
    body();
  } catch (const detail::ProcessStop& stop) {
    end.abnormal = stop.abnormal;
    end.terminationText = stop.text;
  } catch (...) {
    s.inProcess = false;
    reset_layer();
    throw;
  }
  s.inProcess = false;
  reset_layer();
  end.record = s.run;
  return end;
}

std::string_view error_meaning(int error) {
  switch (error) {
    case err::kOk:
      return "no error";
    case err::kEndOfFile:
      return "end of file";
    case err::kIsDirectory:
      return "not allowed on this kind of file";
    case err::kNoSuchFile:
      return "no such file";
    case err::kInvalidName:
      return "invalid file name, or a loop of links";
    case err::kNoSuchVolume:
      return "no such volume or node in the system image";
    case err::kInvalidFileNumber:
      return "file not open";
    case err::kUnknownNode:
      return "unknown node number";
    case err::kMissingPart:
      return "a part of the name is missing";
    case err::kTooManyOpen:
      return "too many open files";
    case err::kDiskFull:
      return "disk full";
    case err::kFileTooLarge:
      return "file too large";
    case err::kSecurity:
      return "access refused (no permission, or a link that leads out of the system image)";
    case err::kFileIsBad:
      return "an EDIT file that is not plain text";
    case err::kIoError:
      return "input/output error";
    case err::kBreakAbortOld:
    case err::kBreakAbort:
      return "operation aborted by BREAK";
    case err::kBufferTooSmall:
      return "buffer too small";
    case err::kBadParameter:
      return "bad parameter value";
    default:
      return "file-system error";
  }
}

void follow_links_out_of_image(bool on) {
  detail::set_follow_outside(on);
}

void infer_codes_of_unlabelled_files(std::optional<ElfProgramCodes> codes) {
  detail::set_code_inference(codes);
  reset_layer();  // listings read before hold the codes of the other setting
}

const RunRecord& run_record() {
  return state().run;
}

void set_read_ahead_jobs(int jobs) {
  detail::set_read_ahead_jobs(jobs);
}

void set_program_codes(std::span<const INT> codes) {
  detail::set_program_codes(codes);
}

const HostCounters& host_counters() {
  return state().counters;
}

void reset_host_counters() {
  HostCounters& c = state().counters;
  const long open = c.openFiles;  // a count of what is open now, not of calls
  c = HostCounters{};
  c.openFiles = open;
}

}  // namespace guardian
