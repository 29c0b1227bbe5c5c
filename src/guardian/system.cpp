// Attaching the system image: its identity from system.conf, the host calls
// counted, and the reset between runs.
#include "guardian/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "guardian/hostio.h"
#include "guardian/image.h"
#include "guardian/names.h"
#include "guardian/state.h"

namespace guardian {

namespace detail {

SystemState& state() {
  static SystemState theState;
  return theState;
}

names::Defaults defaults() {
  const SystemState& s = state();
  return names::Defaults{s.identity.node, s.defaultVolume, s.defaultSubvolume};
}

int host_list(const std::string& path, std::vector<host::DirEntry>& entries) {
  ++state().counters.directoryListings;
  return host::current().list_directory(path, entries);
}

int host_open(const std::string& path, host::OpenMode mode, int& fd) {
  int error = host::current().open_file(path, mode, fd);
  if (error == 0) ++state().counters.hostOpens;
  return error;
}

int host_read(int fd, std::span<char> buffer, std::int64_t offset, std::size_t& count) {
  ++state().counters.hostReads;
  return host::current().read_at(fd, buffer, offset, count);
}

int host_close(int fd) {
  ++state().counters.hostCloses;
  return host::current().close_file(fd);
}

}  // namespace detail

namespace {

using detail::state;

constexpr std::size_t kMaxConfSize = 64 * 1024;

std::string_view trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return out;
}

std::optional<int> node_number(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!names::is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 254) return std::nullopt;
  return value;
}

// "$VOL.SUBVOL", split into its halves (upper case).
bool split_default(std::string_view text, std::string& volume, std::string& subvolume) {
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view vol = text.substr(0, dot);
  std::string_view sub = text.substr(dot + 1);
  if (!names::valid_volume(vol) || !names::valid_part(sub)) return false;
  volume = names::upper(vol);
  subvolume = names::upper(sub);
  return true;
}

// "H06.25": a letter and two numbers of two digits.
bool parse_os(std::string_view text, char& letter, int& first, int& second) {
  if (text.size() != 6 || !names::is_letter(text[0]) || text[3] != '.') return false;
  for (std::size_t i : {1u, 2u, 4u, 5u}) {
    if (!names::is_digit(text[i])) return false;
  }
  letter = names::upper(text[0]);
  first = (text[1] - '0') * 10 + (text[2] - '0');
  second = (text[4] - '0') * 10 + (text[5] - '0');
  return true;
}

struct ConfResult {
  SystemIdentity identity;
  std::string volume = "$SYSTEM";
  std::string subvolume = "SYSTEM";
  char letter = 'H';
  int first = 6;
  int second = 25;
  std::string error;  // empty when the file is good
};

// Parses the text of system.conf; messages name the file and line at fault.
ConfResult parse_conf(std::string_view text, const std::string& path) {
  ConfResult result;
  std::map<std::string, int> seen;  // key -> line, for keys that may appear once
  std::map<std::string, std::pair<int, std::string>> remoteLines;  // name -> line and its text
  int lineNumber = 0;
  auto fail = [&](std::string_view what, std::string_view line) {
    result.error = path + ":" + std::to_string(lineNumber) + ": " + std::string(what) + ": " +
                   std::string(line);
    return result;
  };
  while (!text.empty()) {
    std::size_t newline = text.find('\n');
    std::string_view raw = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++lineNumber;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view content = trim(raw.substr(0, raw.find('#')));
    if (content.empty()) continue;
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return fail("expected key = value", raw);
    std::string key = lower(trim(content.substr(0, equals)));
    std::string_view value = trim(content.substr(equals + 1));
    if (key != "remote") {
      if (seen.count(key) != 0 &&
          (key == "node" || key == "number" || key == "os" || key == "default")) {
        return fail("key given twice", raw);
      }
      seen[key] = lineNumber;
    }
    if (key == "node") {
      if (!names::valid_node(value)) {
        return fail("invalid node name (a backslash, a letter, up to 6 letters or digits)", raw);
      }
      result.identity.node = names::upper(value);
    } else if (key == "number") {
      std::optional<int> number = node_number(value);
      if (!number) return fail("invalid node number (0-254)", raw);
      result.identity.number = *number;
    } else if (key == "os") {
      if (!parse_os(value, result.letter, result.first, result.second)) {
        return fail("invalid os version (a letter and NN.NN, such as H06.25)", raw);
      }
      result.identity.os = names::upper(value);
    } else if (key == "default") {
      if (!split_default(value, result.volume, result.subvolume)) {
        return fail("invalid default volume and subvolume ($VOL.SUBVOL)", raw);
      }
      result.identity.defaultVolume = result.volume + "." + result.subvolume;
    } else if (key == "remote") {
      std::size_t blank = value.find_first_of(" \t");
      std::string_view name = value.substr(0, blank);
      std::optional<int> number =
          blank == std::string_view::npos ? std::nullopt : node_number(trim(value.substr(blank)));
      if (!names::valid_node(name) || !number) {
        return fail("invalid remote node (a node name and its number 0-254, such as \\PROD 17)",
                    raw);
      }
      std::string upperName = names::upper(name);
      for (const auto& [other, otherNumber] : result.identity.remotes) {
        if (other == upperName) return fail("remote node given twice", raw);
        if (otherNumber == *number) return fail("node number already in use", raw);
      }
      result.identity.remotes.emplace_back(upperName, *number);
      remoteLines[upperName] = {lineNumber, std::string(raw)};
    } else {
      return fail("unknown key", raw);
    }
  }
  // A remote may not share the local node's name or number, whichever line
  // came first.
  for (const auto& [name, number] : result.identity.remotes) {
    if (name == result.identity.node || number == result.identity.number) {
      const auto& [line, lineText] = remoteLines[name];
      lineNumber = line;
      return fail(name == result.identity.node ? "remote node has the local node's name"
                                               : "node number already in use",
                  lineText);
    }
  }
  return result;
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

}  // namespace

AttachResult attach_system(const std::string& imageDir, std::optional<std::string> volumeOverride) {
  detail::reset_files();
  detail::reset_searches();
  detail::reset_listings();
  reset_host_counters();

  std::string dir = strip_trailing_slashes(imageDir);
  if (dir.empty()) return AttachResult{false, "no system image given"};
  host::PathInfo info;
  if (int error = host::current().stat_path(dir, info); error != 0) {
    return AttachResult{false, dir + ": cannot open the system image: " + std::strerror(error)};
  }
  if (info.kind != host::Kind::kDirectory) {
    return AttachResult{false, dir + ": the system image is not a directory"};
  }
  if (host::current().stat_path(dir + "/G", info) != 0 || info.kind != host::Kind::kDirectory) {
    return AttachResult{false, dir + ": not a system image (it has no G directory)"};
  }

  std::string confPath = dir + "/system.conf";
  std::string text;
  ConfResult conf;
  // A system.conf that exists but is no regular file (a FIFO, a device) is
  // refused, not taken as missing: the run would otherwise go on with an
  // identity the user did not give.
  if (host::PathInfo confInfo;
      host::current().stat_path(confPath, confInfo) == 0 && confInfo.kind != host::Kind::kFile) {
    return AttachResult{false, confPath + ": not a regular file"};
  }
  if (int error = read_small_file(confPath, text); error == 0) {
    conf = parse_conf(text, confPath);
    if (!conf.error.empty()) return AttachResult{false, conf.error};
  } else if (error != ENOENT) {
    return AttachResult{false, confPath + ": cannot read: " + std::strerror(error)};
  }
  if (volumeOverride) {
    if (!split_default(*volumeOverride, conf.volume, conf.subvolume)) {
      return AttachResult{false, "invalid volume \"" + *volumeOverride +
                                     "\" (a volume and subvolume, such as $DATA.WORK)"};
    }
    conf.identity.defaultVolume = conf.volume + "." + conf.subvolume;
  }

  detail::SystemState& s = state();
  s.imageDir = dir;
  s.identity = conf.identity;
  s.defaultVolume = conf.volume;
  s.defaultSubvolume = conf.subvolume;
  s.versionWord = static_cast<INT>(((conf.letter + 10) << 8) | conf.first);
  s.versionMinor = static_cast<INT>(conf.second);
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
    if (detail::resolve_plain(name, parsed, storage) != err::kOk) return false;
    detail::Location where = detail::locate(parsed);
    if (where.error != err::kOk || where.directory) where.hostPath.clear();
    hostPath = std::move(where.hostPath);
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

const HostCounters& host_counters() {
  return state().counters;
}

void reset_host_counters() {
  HostCounters& c = state().counters;
  long open = c.openFiles;  // a count of what is open now, not of calls
  c = HostCounters{};
  c.openFiles = open;
}

}  // namespace guardian
