// The process's open files: what each file number stands for, and writing a
// record to one. Standard output is the device $ZHOME.
#pragma once

#include <optional>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/read_window.h"

namespace guardian::detail {

enum class FileKind { kDisk, kHome, kEdit };

struct OpenFile {
  FileKind kind = FileKind::kDisk;
  int fd = -1;
  bool readable = false;
  bool writable = false;
  INT64 position = 0;
  INT lastError = err::kOk;
  TypeInfo info{};
  bool needsNewline = false;         // a file whose last line has no newline yet
  INT refusedError = err::kOk;       // an output that could not take a whole record
  bool gathered = false;             // $ZHOME whose records go out in large writes
  std::optional<ReadWindow> window;  // read-only disk files only
};

// The file open under a number, or nullptr.
OpenFile* find_file(INT fileNumber);
// Gives the file the lowest free number; 34 when too many are open.
INT add_file(OpenFile file, INT& fileNumber);
// Closes the file and frees its number.
void remove_file(INT fileNumber);
// Closes every file of a kind.
void remove_files(FileKind kind);
// Closes every open file (EDIT files included).
void reset_files();

// Sets and returns the file's last error.
inline INT set_error(OpenFile& file, INT error) {
  file.lastError = error;
  return error;
}

// The type information of $ZHOME: a terminal or not.
TypeInfo home_info();

// Whether an open file's last line lacks its newline (a host errno result).
int last_line_open(int fd, bool& needsNewline);

// Writes one record (the bytes and a newline, after the newline that the
// file's last line lacked): with one write call, or, for $ZHOME on a pipe or
// a regular file while a process runs, gathered with others into larger
// writes (gathered_output.h). An output that cannot take a whole record
// takes no later record either, and the run notes it; a file keeps none of
// that record. A gone pipe reader on $ZHOME ends the run in order.
INT write_record(OpenFile& file, std::string_view record);

}  // namespace guardian::detail
