#include "guardian/file_table.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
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

bool home_open() {
  return std::any_of(table().begin(), table().end(),
                     [](const auto& entry) { return entry.second.kind == FileKind::kHome; });
}

}  // namespace

OpenFile* find_file(INT fileNumber) {
  auto it = table().find(fileNumber);
  return it == table().end() ? nullptr : &it->second;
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

INT write_record(OpenFile& file, std::string_view prefix, std::string_view record) {
  std::string bytes;
  bytes.reserve(prefix.size() + record.size() + 1);
  bytes.append(prefix).append(record).push_back('\n');
  // A disk file that cannot take a whole record (a full disk) keeps none of
  // it and takes no later record either, so that it ends with the last whole
  // line written in order and never with a part of a line or after a gap.
  const bool disk = file.kind != FileKind::kHome;
  if (disk && file.refusedError != err::kOk) return set_error(file, file.refusedError);
  if (disk) ReadWindow::note_write();
  std::int64_t sizeBefore = -1;
  if (disk && host::current().file_size(file.fd, sizeBefore) != 0) sizeBefore = -1;
  const int error = host::current().write_all(file.fd, bytes);
  if (error != 0 && disk) {
    if (sizeBefore >= 0) (void)host::current().truncate_file(file.fd, sizeBefore);
    file.refusedError = error_from_errno(error);
    if (state().refusedWrite == err::kOk) state().refusedWrite = file.refusedError;
  }
  if (error == EPIPE && file.kind == FileKind::kHome && state().inProcess) {
    // No reader is left who could be told anything: end the run in order.
    remove_files(FileKind::kEdit);
    stop_process(false, {});
  }
  return set_error(file, error_from_errno(error));
}

}  // namespace guardian::detail
