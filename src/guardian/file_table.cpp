#include "guardian/file_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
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

// The open files by number, 1 to kMaxOpenFiles, each in a slot of its own:
// opening and closing a file allocates nothing, and an open file's entry
// stays put until it is closed.
class FileTable {
 public:
  OpenFile* find(INT fileNumber) {
    if (fileNumber < 1 || static_cast<std::size_t>(fileNumber) > slots_.size()) return nullptr;
    std::optional<OpenFile>& slot = slots_[static_cast<std::size_t>(fileNumber - 1)];
    return slot ? &*slot : nullptr;
  }

  bool full() const { return open_ == slots_.size(); }

  // Gives the file the lowest free number (the table is not full).
  INT add(OpenFile file) {
    std::size_t free = 0;
    while (slots_[free]) ++free;
    if (file.kind == FileKind::kHome) ++homeOpen_;
    slots_[free].emplace(std::move(file));
    ++open_;
    return static_cast<INT>(free + 1);
  }

  // Frees the slot of an open file.
  void erase(INT fileNumber) {
    std::optional<OpenFile>& slot = slots_[static_cast<std::size_t>(fileNumber - 1)];
    if (slot->kind == FileKind::kHome) --homeOpen_;
    slot.reset();
    --open_;
  }

  // The numbers of the open files of a kind (of every kind without one).
  std::vector<INT> numbers(std::optional<FileKind> kind) const {
    std::vector<INT> found;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i] && (!kind || slots_[i]->kind == *kind))
        found.push_back(static_cast<INT>(i + 1));
    }
    return found;
  }

  bool home_open() const { return homeOpen_ != 0; }

 private:
  std::array<std::optional<OpenFile>, kMaxOpenFiles> slots_;
  std::size_t open_ = 0;
  std::size_t homeOpen_ = 0;
};

// Constant-initialised: the procedures that find a file by its number ask
// for it without a guard of its first use.
constinit FileTable files;

FileTable& table() {
  return files;
}

}  // namespace

OpenFile* find_file(INT fileNumber) {
  return table().find(fileNumber);
}

INT add_file(OpenFile file, INT& fileNumber) {
  if (table().full()) return err::kTooManyOpen;
  if (file.kind == FileKind::kHome) {
    ignore_broken_pipes();
    if (file.info[kInfoDeviceType] == kDeviceTerminal) install_break_handler();
  }
  fileNumber = table().add(std::move(file));
  ++state().counters.openFiles;
  return err::kOk;
}

void remove_file(INT fileNumber) {
  const OpenFile* file = table().find(fileNumber);
  if (file == nullptr) return;
  if (file->kind != FileKind::kHome && file->fd >= 0) host_close(file->fd);
  table().erase(fileNumber);
  --state().counters.openFiles;
  if (!table().home_open()) remove_break_handler();
}

void remove_files(FileKind kind) {
  for (INT number : table().numbers(kind)) remove_file(number);
}

void reset_files() {
  for (INT number : table().numbers(std::nullopt)) remove_file(number);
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
