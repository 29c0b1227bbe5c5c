// Files: open by name, positioned reads, record writes, file information, and
// EDIT files. Standard output is the device $ZHOME.
//
// Files that the program inspects are opened read-only. Writing only ever
// appends: an existing file is never truncated or overwritten.
#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <vector>

#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/image.h"
#include "guardian/names.h"
#include "guardian/progress.h"
#include "guardian/state.h"
#include "guardian/terminal.h"

namespace guardian {

namespace {

using detail::state;
using names::slot;

constexpr INT kFileIsBad = 59;  // an EDIT file that is not plain text
constexpr std::size_t kMaxOpenFiles = 256;
constexpr std::size_t kTextProbe = 4096;  // bytes of an EDIT file checked for NUL
constexpr std::size_t kMaxTransfer = 32767;

enum class Kind { kDisk, kHome, kEdit };

// Bytes that one host read brings in ahead of a small READX on a file open
// for reading only: a program header is read in pieces (the ELF header, then
// the entries one by one, then the record), and one read of the file's head
// answers most of them.
constexpr std::size_t kReadAhead = 4096;

// The bytes of [start, start + bytes.size()) as the host last gave them. A
// host read that came back short leaves a window that ends at the end of
// file, so a READX served from it gives the same count as the host would.
struct ReadWindow {
  INT64 start = 0;
  std::vector<char> bytes;
  unsigned long writes = 0;  // the process's record writes when it was read

  bool holds(INT64 position) const {
    return position >= start && position - start < static_cast<INT64>(bytes.size());
  }
  bool ends_file_at(INT64 position) const {
    return position == start + static_cast<INT64>(bytes.size()) && bytes.size() < kReadAhead;
  }
};

struct OpenFile {
  Kind kind = Kind::kDisk;
  int fd = -1;
  bool readable = false;
  bool writable = false;
  INT64 position = 0;
  INT lastError = err::kOk;
  TypeInfo info{};
  bool needsNewline = false;         // an EDIT file whose last line has no newline yet
  INT refusedError = err::kOk;       // a disk file that could not take a whole record
  std::optional<ReadWindow> window;  // read-only disk files only
};

// Record writes of the process so far: a write may change a file that is
// also open for reading, and a window older than it is not used.
unsigned long writesSoFar = 0;

std::map<INT, OpenFile>& table() {
  static std::map<INT, OpenFile> files;
  return files;
}

OpenFile* find(INT fileNumber) {
  auto it = table().find(fileNumber);
  return it == table().end() ? nullptr : &it->second;
}

INT add(OpenFile file, INT& fileNumber) {
  auto& files = table();
  if (files.size() >= kMaxOpenFiles) return err::kTooManyOpen;
  INT number = 1;
  while (files.count(number) != 0) ++number;
  if (file.kind == Kind::kHome) {
    detail::ignore_broken_pipes();
    if (file.info[0] == kDeviceTerminal) detail::install_break_handler();
  }
  files.emplace(number, file);
  fileNumber = number;
  ++state().counters.openFiles;
  return err::kOk;
}

bool home_open() {
  return std::any_of(table().begin(), table().end(),
                     [](const auto& entry) { return entry.second.kind == Kind::kHome; });
}

void remove(INT fileNumber) {
  auto it = table().find(fileNumber);
  if (it == table().end()) return;
  if (it->second.kind != Kind::kHome) detail::host_close(it->second.fd);
  table().erase(it);
  --state().counters.openFiles;
  if (!home_open()) detail::remove_break_handler();
}

TypeInfo home_info() {
  bool terminal = host::current().is_terminal(state().homeFd);
  return TypeInfo{terminal ? kDeviceTerminal : INT{0}, 0, 0, 0, 0};
}

INT set_error(OpenFile& file, INT error) {
  file.lastError = error;
  return error;
}

// Writes one record (bytes and newline) with one write call.
INT write_record(OpenFile& file, std::string_view prefix, std::string_view record) {
  std::string bytes;
  bytes.reserve(prefix.size() + record.size() + 1);
  bytes.append(prefix).append(record).push_back('\n');
  // A disk file that cannot take a whole record (a full disk) keeps none of
  // it and takes no later record either, so that it ends with the last whole
  // line written in order and never with a part of a line or after a gap.
  const bool disk = file.kind != Kind::kHome;
  if (disk && file.refusedError != err::kOk) return set_error(file, file.refusedError);
  ++writesSoFar;
  std::int64_t sizeBefore = -1;
  if (disk && host::current().file_size(file.fd, sizeBefore) != 0) sizeBefore = -1;
  int error = host::current().write_all(file.fd, bytes);
  if (error != 0 && disk) {
    if (sizeBefore >= 0) host::current().truncate_file(file.fd, sizeBefore);
    file.refusedError = host::error_from_errno(error);
    if (state().refusedWrite == err::kOk) state().refusedWrite = file.refusedError;
  }
  if (error == EPIPE && file.kind == Kind::kHome && state().inProcess) {
    // No reader is left who could be told anything: end the run in order.
    CLOSEALLEDIT();
    detail::stop_process(false, {});
  }
  return set_error(file, host::error_from_errno(error));
}

INT open_home(INT& fileNumber) {
  OpenFile file;
  file.kind = Kind::kHome;
  file.fd = state().homeFd;
  file.writable = true;
  file.info = home_info();
  return add(file, fileNumber);
}

// Checks that an EDIT file is plain text and whether its last line is ended.
INT check_edit_text(const std::string& path, bool& needsNewline) {
  int fd = -1;
  if (int error = detail::host_open(path, host::OpenMode::kRead, fd); error != 0) {
    return host::error_from_errno(error);
  }
  std::array<char, kTextProbe> head{};
  std::size_t count = 0;
  int error = detail::host_read(fd, head, 0, count);
  INT result = host::error_from_errno(error);
  if (result == err::kOk &&
      std::find(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(count), '\0') !=
          head.begin() + static_cast<std::ptrdiff_t>(count)) {
    result = kFileIsBad;
  }
  std::int64_t size = 0;
  if (result == err::kOk && (error = host::current().file_size(fd, size)) != 0) {
    result = host::error_from_errno(error);
  }
  if (result == err::kOk && size > 0) {
    std::array<char, 1> last{};
    error = detail::host_read(fd, last, size - 1, count);
    result = host::error_from_errno(error);
    needsNewline = count == 1 && last[0] != '\n';
  }
  detail::host_close(fd);
  return result;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return out;
}

// Creates a new EDIT file for a name that does not exist yet: the subvolume
// directory where needed, then the file, named in lower case with its label.
INT create_edit(const names::ParsedName& name, std::string& path) {
  std::string root = detail::node_root(name.part(slot(kLevelNode)));
  if (root.empty()) return err::kNoSuchVolume;
  detail::ListingPtr volumes = detail::listing(root, detail::DirLevel::kVolumes);
  const detail::ImageEntry* volume =
      volumes->find(names::upper(name.part(slot(kLevelVolume)).substr(1)));
  if (volume == nullptr) return err::kNoSuchVolume;
  std::string dir = root + "/" + volume->hostName;
  std::string_view fileId = name.part(slot(kLevelFileId));
  if (!name.temporary) {
    std::string_view subvolume = name.part(slot(kLevelSubvolume));
    detail::ListingPtr volumeList = detail::listing(dir, detail::DirLevel::kVolume);
    const detail::ImageEntry* entry = volumeList->find(names::upper(subvolume));
    if (entry == nullptr) {
      std::string subdir = dir + "/" + lower(subvolume);
      int error = host::current().make_directory(subdir);
      detail::forget_listing(dir);
      if (error != 0) return host::error_from_errno(error);
      dir = subdir;
    } else {
      dir += "/" + entry->hostName;
    }
  } else {
    fileId = name.part(slot(kLevelSubvolume));
  }
  path = dir + "/" + lower(fileId) + "," + std::to_string(kFileCodeEdit);
  detail::forget_listing(dir);
  return err::kOk;
}

}  // namespace

namespace detail {
void reset_files() {
  while (!table().empty()) remove(table().begin()->first);
}
}  // namespace detail

namespace {

INT open_by_name(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  fileNumber = -1;
  INT mode = access.value_or(kAccessReadWrite);
  if (mode < 0 || mode > 2) return err::kBadParameter;
  names::ParsedName parsed;
  std::string storage;
  if (INT error = detail::resolve_plain(name, parsed, storage); error != err::kOk) return error;
  if (detail::is_home_terminal(parsed)) {
    INT error = open_home(fileNumber);
    if (error == err::kOk) ++state().counters.fileOpens;
    return error;
  }
  detail::Location where = detail::locate(parsed);
  if (where.error != err::kOk) return where.error;
  if (where.directory) return err::kIsDirectory;
  // The listing that located the name showed a regular file.
  host::OpenMode hostMode = mode == kAccessReadOnly ? host::OpenMode::kReadListed
                            : mode == 2             ? host::OpenMode::kAppend
                                                    : host::OpenMode::kReadAppend;
  OpenFile file;
  if (int error = detail::host_open(where.hostPath, hostMode, file.fd); error != 0) {
    return host::error_from_errno(error);
  }
  file.readable = mode != 2;
  file.writable = mode != kAccessReadOnly;
  file.info = where.info;
  if (INT error = add(file, fileNumber); error != err::kOk) {
    detail::host_close(file.fd);
    return error;
  }
  ++state().counters.fileOpens;
  return err::kOk;
}

}  // namespace

INT FILE_OPEN_(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  const INT error = open_by_name(name, fileNumber, access);
  if (access == kAccessReadOnly) detail::note_open_for_reading(error);
  return error;
}

INT FILE_CLOSE_(INT fileNumber) {
  if (find(fileNumber) == nullptr) return err::kInvalidFileNumber;
  remove(fileNumber);
  ++state().counters.fileCloses;
  return err::kOk;
}

INT FILE_SETPOSITION_(INT fileNumber, INT64 position) {
  OpenFile* file = find(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (position < 0) return set_error(*file, err::kBadParameter);
  file->position = position;
  return set_error(*file, err::kOk);
}

namespace {

// Reads what a READX asks for at the file's position: from the read window
// when it holds the position, else straight from the host, through a fresh
// window when the request is small and the file is read-only. The count is
// the one the host would give for the request itself.
int read_bytes(OpenFile& file, std::span<char> request, std::size_t& count) {
  count = 0;
  const bool buffered = !file.writable && !request.empty() && request.size() < kReadAhead;
  if (buffered && file.window && file.window->writes == writesSoFar &&
      (file.window->holds(file.position) || file.window->ends_file_at(file.position))) {
    const ReadWindow& w = *file.window;
    const auto from = static_cast<std::size_t>(file.position - w.start);
    count = std::min(request.size(), w.bytes.size() - from);
    // A window that ends before the file does cannot answer the request in
    // full: the rest comes from the host.
    if (count == request.size() || w.bytes.size() < kReadAhead) {
      std::copy_n(w.bytes.begin() + static_cast<std::ptrdiff_t>(from), count, request.begin());
      return 0;
    }
  }
  if (!buffered) return detail::host_read(file.fd, request, file.position, count);
  if (!file.window) file.window.emplace();
  ReadWindow& w = *file.window;
  w.bytes.resize(kReadAhead);
  std::size_t got = 0;
  if (int error = detail::host_read(file.fd, w.bytes, file.position, got); error != 0) {
    file.window.reset();
    return error;
  }
  w.start = file.position;
  w.writes = writesSoFar;
  w.bytes.resize(got);
  count = std::min(request.size(), got);
  std::copy_n(w.bytes.begin(), count, request.begin());
  return 0;
}

}  // namespace

INT READX(INT fileNumber, std::span<char> buffer, INT* countRead) {
  if (countRead != nullptr) *countRead = 0;
  OpenFile* file = find(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (file->kind != Kind::kDisk || !file->readable) return set_error(*file, err::kIsDirectory);
  std::span<char> request = buffer.first(std::min(buffer.size(), kMaxTransfer));
  std::size_t count = 0;
  if (int error = read_bytes(*file, request, count); error != 0) {
    return set_error(*file, host::error_from_errno(error));
  }
  file->position += static_cast<INT64>(count);
  if (countRead != nullptr) *countRead = static_cast<INT>(count);
  if (count == 0 && !request.empty()) return set_error(*file, err::kEndOfFile);
  return set_error(*file, err::kOk);
}

INT WRITEX(INT fileNumber, std::string_view record) {
  OpenFile* file = find(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (!file->writable) return set_error(*file, err::kIsDirectory);
  if (file->kind == Kind::kHome && detail::take_break()) {
    return set_error(*file, err::kBreakAbort);  // nothing is written
  }
  if (file->kind == Kind::kEdit) return WRITEEDIT(fileNumber, kEditAppend, record);
  return write_record(*file, {}, record);
}

INT FILE_GETINFO_(INT fileNumber, INT* lastError, TypeInfo* typeInfo) {
  OpenFile* file = find(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (lastError != nullptr) *lastError = file->lastError;
  if (typeInfo != nullptr) *typeInfo = file->info;
  return err::kOk;
}

INT FILE_GETINFOBYNAME_(std::string_view name, TypeInfo* typeInfo) {
  names::ParsedName parsed;
  std::string storage;
  if (INT error = detail::resolve_plain(name, parsed, storage); error != err::kOk) return error;
  if (detail::is_home_terminal(parsed)) {
    if (typeInfo != nullptr) *typeInfo = home_info();
    return err::kOk;
  }
  detail::Location where = detail::locate(parsed);
  if (where.error != err::kOk) return where.error;
  if (where.directory) return err::kIsDirectory;
  if (typeInfo != nullptr) *typeInfo = where.info;
  return err::kOk;
}

INT OPENEDIT_(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  fileNumber = -1;
  INT mode = access.value_or(kAccessReadWrite);
  if (mode < 0 || mode > 2) return err::kBadParameter;
  names::ParsedName parsed;
  std::string storage;
  if (INT error = detail::resolve_plain(name, parsed, storage); error != err::kOk) return error;
  if (detail::is_home_terminal(parsed)) return err::kIsDirectory;
  if (parsed.last != slot(kLevelFileId) && !parsed.temporary) return err::kInvalidName;

  OpenFile file;
  file.kind = Kind::kEdit;
  file.readable = false;
  file.writable = mode != kAccessReadOnly;
  file.info = TypeInfo{kDeviceDisk, 0, 0, 0, kFileCodeEdit};
  host::OpenMode hostMode = file.writable ? host::OpenMode::kAppend : host::OpenMode::kRead;
  std::string path;
  detail::Location where = detail::locate(parsed);
  if (where.error == err::kOk) {
    if (where.directory || where.info[4] != kFileCodeEdit) return err::kIsDirectory;
    if (INT error = check_edit_text(where.hostPath, file.needsNewline); error != err::kOk) {
      return error;
    }
    path = where.hostPath;
  } else if (where.error == err::kNoSuchFile && file.writable) {
    if (INT error = create_edit(parsed, path); error != err::kOk) return error;
    hostMode = host::OpenMode::kCreateAppend;
  } else {
    return where.error;
  }
  if (int error = detail::host_open(path, hostMode, file.fd); error != 0) {
    return host::error_from_errno(error);
  }
  if (INT error = add(file, fileNumber); error != err::kOk) {
    detail::host_close(file.fd);
    return error;
  }
  return err::kOk;
}

INT WRITEEDIT(INT fileNumber, INT32 recordNumber, std::string_view line) {
  OpenFile* file = find(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (file->kind != Kind::kEdit || !file->writable) return set_error(*file, err::kIsDirectory);
  if (recordNumber != kEditAppend) return set_error(*file, err::kBadParameter);
  INT error = write_record(*file, file->needsNewline ? "\n" : "", line);
  if (error == err::kOk) file->needsNewline = false;
  return error;
}

INT CLOSEALLEDIT() {
  std::vector<INT> edits;
  for (const auto& [number, file] : table()) {
    if (file.kind == Kind::kEdit) edits.push_back(number);
  }
  for (INT number : edits) remove(number);
  return err::kOk;
}

}  // namespace guardian
