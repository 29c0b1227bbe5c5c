#include "guardian/file_table.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "guardian/gathered_output.h"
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

// Notes an output's refusal of a record, which it takes no later record after.
INT refuse(OpenFile& file, int error) {
  file.refusedError = error_from_errno(error);
  note_refusal(file.kind == FileKind::kHome ? state().run.home : state().run.outFile,
               file.refusedError, error);
  return set_error(file, file.refusedError);
}

// A reader of standard output that has gone can be told nothing: the run
// ends in order, its report cut short, which the run record keeps. With
// gathered records this shows at the write that sends them, which may come
// some records after the reader went.
void end_if_reader_gone(const OpenFile& file, int error) {
  if (error == EPIPE && file.kind == FileKind::kHome && state().inProcess) {
    note_refusal(state().run.home, error_from_errno(error), error);
    remove_files(FileKind::kEdit);
    stop_process(false, {});
  }
}

INT write_gathered(OpenFile& file, std::string_view record) {
  if (file.refusedError != err::kOk) return set_error(file, file.refusedError);
  const int error = gather(record);
  if (error == 0) return set_error(file, err::kOk);
  end_if_reader_gone(file, error);
  return refuse(file, error);
}

// What is gathered goes out when a $ZHOME closes, and gathering ends with
// the last one. A refusal (a gone reader too) is noted for the run.
void close_gathered() {
  const int error = table().home_open() ? flush_gathered() : stop_gathering();
  if (error != 0) note_refusal(state().run.home, error_from_errno(error), error);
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
    // Outside a process nothing would send what was gathered at its end.
    file.gathered = state().inProcess && start_gathering(file.fd);
  }
  fileNumber = table().add(std::move(file));
  ++state().counters.openFiles;
  return err::kOk;
}

void remove_file(INT fileNumber) {
  const OpenFile* file = table().find(fileNumber);
  if (file == nullptr) return;
  if (file->kind != FileKind::kHome && file->fd >= 0) host_close(file->fd);
  const bool gathered = file->gathered;
  table().erase(fileNumber);
  --state().counters.openFiles;
  if (gathered) close_gathered();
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

// Takes a record that went out in part back out of a file, only when what
// follows sizeBefore can be that part: no longer than the record and, in a
// file open for reading too, its beginning. So a line that another run
// appended to the same file in the meantime is not cut away with it (that
// line then stays, and the part of the record after it).
void take_back_part_of(int fd, std::int64_t sizeBefore, std::string_view record) {
  host::Host& host = host::current();
  std::int64_t sizeAfter = 0;
  if (host.file_size(fd, sizeAfter) != 0 || sizeAfter < sizeBefore) return;
  const auto added = static_cast<std::size_t>(sizeAfter - sizeBefore);
  if (added > record.size()) return;
  std::string written(added, '\0');
  std::size_t count = 0;
  const bool readBack = host.read_at(fd, written, sizeBefore, count) == 0 && count == added;
  if (readBack && record.substr(0, added) != written) return;
  (void)host.truncate_file(fd, sizeBefore);
}

INT write_record(OpenFile& file, std::string_view record) {
  if (file.gathered) return write_gathered(file, record);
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
  end_if_reader_gone(file, error);
  if (disk && sizeBefore >= 0) take_back_part_of(file.fd, sizeBefore, bytes);
  return refuse(file, error);
}

}  // namespace guardian::detail
