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
#include "guardian/locate.h"
#include "guardian/read_ahead.h"
#include "guardian/search.h"
#include "guardian/state.h"
#include "guardian/stop.h"
#include "guardian/system_conf.h"

namespace guardian {

namespace {

using detail::state;

constexpr std::size_t kMaxConfSize = 64 * 1024;

// Closes every file and search and forgets every listing: the run, or the
// next one, sees the image as it is then.
void reset_layer() {
  detail::reset_read_ahead();  // no worker outlives the run
  detail::reset_files();
  detail::reset_searches();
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
  if (host::PathInfo confInfo;
      host::current().stat_path(confPath, confInfo) == 0 && confInfo.kind != host::Kind::kFile) {
    return confPath + ": not a regular file";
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
  s.identity = std::move(identity);
  return AttachResult{true, {}};
}

const SystemIdentity& system_identity() {
  return state().identity;
}

void set_home_terminal_fd(int fd) {
  state().homeFd = fd;
}

void set_startup_message(std::string message) {
  state().startupMessage = std::move(message);
}

ProcessEnd run_process(void (*body)()) {
  detail::SystemState& s = state();
  if (s.inProcess) return ProcessEnd{true, "a process is already running"};
  reset_layer();  // the run sees the image as it is now
  s.inProcess = true;
  s.refusedWrite = 0;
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
  end.refusedWrite = s.refusedWrite;
  return end;
}

void set_read_ahead_jobs(int jobs) {
  detail::set_read_ahead_jobs(jobs);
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
