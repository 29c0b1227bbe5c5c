#include "guardian/file_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/state.h"
#include "guardian/stop.h"
#include "guardian/terminal.h"

namespace guardian::detail {

namespace {

constexpr std::size_t kMaxOpenFiles = 256;

std::map<INT, OpenFile>& table() {
  static std::map<INT, OpenFile> files;
  return files;
}

// The file found last: a program reads one file many times in a row. The
// map's entries stay put until they are erased.
struct LastFound {
  INT number = -1;
  OpenFile* file = nullptr;
};
LastFound lastFound;

bool home_open() {
  return std::any_of(table().begin(), table().end(),
                     [](const auto& entry) { return entry.second.kind == FileKind::kHome; });
}

}  // namespace

OpenFile* find_file(INT fileNumber) {
  if (lastFound.file != nullptr && lastFound.number == fileNumber) return lastFound.file;
  auto it = table().find(fileNumber);
  if (it == table().end()) return nullptr;
  lastFound = LastFound{fileNumber, &it->second};
  return lastFound.file;
}

INT add_file(OpenFile file, INT& fileNumber) {
  auto& files = table();
  if (files.size() >= kMaxOpenFiles) return err::kTooManyOpen;
  INT number = 1;
  while (files.count(number) != 0) ++number;
  if (file.kind == FileKind::kHome) {
    ignore_broken_pipes();
    if (file.info[kInfoDeviceType] == kDeviceTerminal) install_break_handler();
  }
  files.emplace(number, std::move(file));
  fileNumber = number;
  ++state().counters.openFiles;
  return err::kOk;
}

void remove_file(INT fileNumber) {
  auto it = table().find(fileNumber);
  if (it == table().end()) return;
  if (it->second.kind != FileKind::kHome && it->second.fd >= 0) host_close(it->second.fd);
  if (lastFound.number == fileNumber) lastFound = LastFound{};
  table().erase(it);
  --state().counters.openFiles;
  if (!home_open()) remove_break_handler();
}

void remove_files(FileKind kind) {
  std::vector<INT> numbers;
  for (const auto& [number, file] : table()) {
    if (file.kind == kind) numbers.push_back(number);
  }
  for (INT number : numbers) remove_file(number);
}

void reset_files() {
  while (!table().empty()) remove_file(table().begin()->first);
}

INT set_error(OpenFile& file, INT error) {
  file.lastError = error;
  return error;
}

TypeInfo home_info() {
  const bool terminal = host::current().is_terminal(state().homeFd);
  return TypeInfo{terminal ? kDeviceTerminal : INT{0}, 0, 0, 0, 0};
}

int last_line_open(int fd, bool& needsNewline) {
  needsNewline = false;
  // Another run may be appending a line at this moment, and a reader can
  // see the file's end inside it: an end without a newline counts only once
  // the size has stayed the same for a moment.
  constexpr int kLooks = 4;
  for (int look = 0; look < kLooks; ++look) {
    std::int64_t size = 0;
    if (const int error = host::current().file_size(fd, size); error != 0) return error;
    if (size == 0) return 0;
    std::array<char, 1> last{};
    std::size_t count = 0;
    if (const int error = host_read(fd, last, size - 1, count); error != 0) return error;
    if (count != 1 || last[0] == '\n') return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::int64_t later = 0;
    if (const int error = host::current().file_size(fd, later); error != 0) return error;
    if (later == size) {
      needsNewline = true;
      return 0;
    }
  }
  return 0;
}

INT write_record(OpenFile& file, std::string_view record) {
  std::string bytes;
  bytes.reserve(record.size() + 2);
  if (file.needsNewline) bytes.push_back('\n');
  bytes.append(record).push_back('\n');
  // An output that cannot take a whole record (a full disk) takes no later
  // record either, so that it ends with the last whole line written in order
  // and never shows a line after a gap. A disk file keeps none of that record.
  if (file.refusedError != err::kOk) return set_error(file, file.refusedError);
  const bool disk = file.kind != FileKind::kHome;
  // Writing to standard output changes no file that could be open for reading.
  if (disk) ReadWindow::note_write();
  std::int64_t sizeBefore = -1;
  if (disk && host::current().file_size(file.fd, sizeBefore) != 0) sizeBefore = -1;
  const int error = host::current().write_all(file.fd, bytes);
  if (error == 0) {
    file.needsNewline = false;
    return set_error(file, err::kOk);
  }
  if (error == EPIPE && file.kind == FileKind::kHome && state().inProcess) {
    // No reader is left who could be told anything: end the run in order.
    remove_files(FileKind::kEdit);
    stop_process(false, {});
  }
  if (disk && sizeBefore >= 0) (void)host::current().truncate_file(file.fd, sizeBefore);
  file.refusedError = error_from_errno(error);
  note_refusal(disk ? state().run.outFile : state().run.home, file.refusedError, error);
  return set_error(file, file.refusedError);
}

}  // namespace guardian::detail
