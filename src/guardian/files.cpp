// Files: open by name, positioned reads, record writes and file information.
//
// Files that the program inspects are opened read-only. Writing only ever
// appends: an existing file is never truncated or overwritten.
#include <algorithm>

#include "guardian/file_table.h"
#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/image_bounds.h"
#include "guardian/locate.h"
#include "guardian/names.h"
#include "guardian/progress.h"
#include "guardian/read_ahead.h"
#include "guardian/state.h"
#include "guardian/terminal.h"
#include "util/ascii.h"
#include "util/oss_path.h"

namespace guardian {

namespace {

using detail::FileKind;
using detail::OpenFile;
using detail::set_error;
using detail::state;

constexpr std::size_t kMaxTransfer = 32767;

INT open_home(INT& fileNumber) {
  OpenFile file;
  file.kind = FileKind::kHome;
  file.fd = state().homeFd;
  file.writable = true;
  file.info = detail::home_info();
  return detail::add_file(std::move(file), fileNumber);
}

// Reads what a READX asks for at the file's position: from the read window
// when it holds the position, else straight from the host, through a fresh
// window when the request is small and the file is read-only. The count is
// the one the host would give for the request itself.
int read_bytes(OpenFile& file, std::span<char> request, std::size_t& count) {
  count = 0;
  const bool buffered = !file.writable && detail::ReadWindow::serves(request.size());
  if (!buffered) return detail::host_read(file.fd, request, file.position, count);
  if (file.window && file.window->answer(file.position, request, count)) return 0;
  if (!file.window) file.window.emplace();
  return file.window->fill(file.position, request, count,
                           [&file](std::span<char> bytes, std::size_t& got) {
                             return detail::host_read(file.fd, bytes, file.position, got);
                           });
}

// Opens the host file of a disk file. Reading follows links as the listing
// that located the name did (it showed a regular file); writing goes through
// the image only, and a file whose last line lacks its newline gets one
// before the first record.
INT open_host_file(const std::string& path, OpenFile& file) {
  int error = 0;
  if (!file.writable) {
    error = detail::host_open(path, host::OpenMode::kReadListed, file.fd);
  } else {
    error = detail::host_open_in_image(
        path, file.readable ? host::OpenMode::kReadAppend : host::OpenMode::kAppend, file.fd);
    if (error == 0 && file.readable) {
      error = detail::last_line_open(file.fd, file.needsNewline);
      if (error != 0) detail::host_close(file.fd);
    }
  }
  return detail::error_from_errno(error);
}

// Resolves a name that a procedure takes; parsed views name or a kept copy.
// The defaults are looked at only for a name that is not complete (then
// complete is false: the name means what it does with these defaults).
// Gives an opened host file its file number; closes it when the table has
// no room.
INT take_file_number(OpenFile file, INT& fileNumber) {
  const int fd = file.fd;
  if (INT error = detail::add_file(std::move(file), fileNumber); error != err::kOk) {
    detail::host_close(fd);
    return error;
  }
  ++state().counters.fileOpens;
  return err::kOk;
}

INT resolve_name(std::string_view name, names::ParsedName& parsed, bool& complete) {
  complete = names::parse_complete(name, parsed);
  if (complete) return err::kOk;
  static std::string storage;  // kept: no allocation per name
  return names::resolve_plain(name, detail::defaults(), parsed, storage);
}

INT open_by_name(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  fileNumber = -1;
  const INT mode = access.value_or(kAccessReadWrite);
  if (mode < kAccessReadWrite || mode > kAccessWriteOnly) return err::kBadParameter;
  names::ParsedName parsed;
  bool complete = false;
  if (INT error = resolve_name(name, parsed, complete); error != err::kOk) return error;
  if (detail::is_home_terminal(parsed)) {
    const INT error = open_home(fileNumber);
    if (error == err::kOk) ++state().counters.fileOpens;
    return error;
  }
  static std::string hostPath;  // kept: no allocation per open
  const detail::Location where = detail::locate(parsed, &hostPath);
  if (where.error != err::kOk) {
    return mode == kAccessReadOnly ? where.error : detail::error_for_writing(parsed, where.error);
  }
  if (where.directory) return err::kIsDirectory;
  OpenFile file;
  file.readable = mode != kAccessWriteOnly;
  file.writable = mode != kAccessReadOnly;
  file.info = where.info;
  // A file the read-ahead fetched is taken as it was opened, with its head.
  std::optional<detail::FetchedFile> fetched;
  if (mode == kAccessReadOnly) fetched = detail::take_fetched(hostPath);
  if (fetched) {
    if (fetched->openError != 0) return detail::error_from_errno(fetched->openError);
    file.fd = fetched->fd;
    file.window = std::move(fetched->window);
  } else if (INT error = open_host_file(hostPath, file); error != err::kOk) {
    return error;
  }
  return take_file_number(std::move(file), fileNumber);
}

INT info_by_name(std::string_view name, TypeInfo* typeInfo) {
  // A complete name means the same whatever the defaults: what it was found
  // to be is kept by its text.
  const detail::Location* known = detail::located_before(name);
  detail::Location fresh;
  if (known == nullptr) {
    names::ParsedName parsed;
    bool complete = false;
    if (INT error = resolve_name(name, parsed, complete); error != err::kOk) return error;
    if (detail::is_home_terminal(parsed)) {
      if (typeInfo != nullptr) *typeInfo = detail::home_info();
      return err::kOk;
    }
    fresh = detail::locate(parsed);
    if (complete) detail::remember_located(name, fresh);
    known = &fresh;
  }
  const detail::Location& where = *known;
  if (where.error != err::kOk) return where.error;
  if (where.directory) return err::kIsDirectory;
  if (typeInfo != nullptr) *typeInfo = where.info;
  return err::kOk;
}

// The longest path of the Unix view the layer opens, as the platform's OSS
// file system allows (PATH_MAX).
constexpr std::size_t kMaxPathSize = 1023;

// What a plain path of the Unix view stands for: a Guardian name under /G
// and /E/node/G ("$VOL.SUBVOL.FILE", "\NODE.$VOL"; empty for the directory
// of the volumes itself), or a file of the OSS tree (nullopt).
std::optional<std::string> guardian_text_of_path(std::string_view plain) {
  std::string_view rest;
  const std::string_view top = util::first_part(plain, rest);
  std::string text;
  if (top == "E") {
    const std::string_view node = util::first_part(rest, rest);
    if (node.empty() || util::first_part(rest, rest) != "G") return std::nullopt;
    text.append(1, '\\').append(node).append(1, '.');
  } else if (top != "G") {
    return std::nullopt;
  }
  const std::string_view volume = util::first_part(rest, rest);
  if (volume.empty()) return std::string();
  text.append(1, '$').append(volume);
  for (int level = 0; level < 2 && !rest.empty(); ++level) {
    text.append(1, '.').append(util::first_part(rest, rest));
  }
  // A path deeper than a file names no Guardian file: the text says so by
  // being no name.
  if (!rest.empty()) text.append(rest);
  return text;
}

// Opens a file of the OSS tree read-only, at its place under the image.
INT open_oss_file(std::string_view plain, INT& fileNumber) {
  if (plain.size() > kMaxPathSize) return err::kInvalidName;
  static std::string hostPath;  // kept: no allocation per open
  hostPath.assign(state().imageDir).append(plain);
  std::string target;
  if (detail::leads_out_of_image(hostPath, &target)) {
    detail::note_link_outside(hostPath, std::move(target));
    return err::kNoSuchFile;
  }
  OpenFile file;
  file.readable = true;
  file.info = TypeInfo{kDeviceDisk, 0, 0, 0, 0};
  if (int error = detail::host_open(hostPath, host::OpenMode::kRead, file.fd); error != 0) {
    return detail::error_from_errno(error);
  }
  return take_file_number(std::move(file), fileNumber);
}

// A path of the Unix view: a Guardian file by its name, any other file in
// the OSS tree. A path that can name no Guardian file names none.
INT open_by_path(std::string_view path, INT& fileNumber, std::optional<INT> access) {
  fileNumber = -1;
  if (access.value_or(kAccessReadWrite) != kAccessReadOnly) return err::kBadParameter;
  const std::string plain = util::plain_oss_path(path);
  const std::optional<std::string> guardianText = guardian_text_of_path(plain);
  if (!guardianText) return open_oss_file(plain, fileNumber);
  if (guardianText->empty()) return err::kIsDirectory;
  const INT error = open_by_name(*guardianText, fileNumber, access);
  return error == err::kInvalidName ? err::kNoSuchFile : error;
}

}  // namespace

bool link_leaves_image(std::string_view name) {
  names::ParsedName parsed;
  bool complete = false;
  if (resolve_name(name, parsed, complete) != err::kOk) return false;
  return detail::link_out_of_image_on_way(parsed);
}

INT FILE_OPEN_(std::string_view name, INT& fileNumber, std::optional<INT> access,
               std::optional<INT> options) {
  if (options.value_or(0) & kOpenByPath) {
    return detail::note_name_error(open_by_path(name, fileNumber, access));
  }
  const INT error = detail::note_name_error(open_by_name(name, fileNumber, access));
  if (access == kAccessReadOnly) detail::note_open_for_reading(error);
  return error;
}

INT FILE_CLOSE_(INT fileNumber) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  // Closing a file that was only read can wait, and need not be the process's
  // own system call.
  if (file->kind == FileKind::kDisk && !file->writable && detail::close_in_background(file->fd)) {
    file->fd = -1;
  }
  detail::remove_file(fileNumber);
  ++state().counters.fileCloses;
  return err::kOk;
}

INT FILE_SETPOSITION_(INT fileNumber, INT64 position) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (position < 0) return set_error(*file, err::kBadParameter);
  file->position = position;
  return set_error(*file, err::kOk);
}

INT READX(INT fileNumber, std::span<char> buffer, INT* countRead) {
  if (countRead != nullptr) *countRead = 0;
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (file->kind != FileKind::kDisk || !file->readable) return set_error(*file, err::kIsDirectory);
  const std::span<char> request = buffer.first(std::min(buffer.size(), kMaxTransfer));
  std::size_t count = 0;
  if (int error = read_bytes(*file, request, count); error != 0) {
    return set_error(*file, detail::error_from_errno(error));
  }
  file->position += static_cast<INT64>(count);
  if (countRead != nullptr) *countRead = static_cast<INT>(count);
  if (count == 0 && !request.empty()) return set_error(*file, err::kEndOfFile);
  return set_error(*file, err::kOk);
}

INT WRITEX(INT fileNumber, std::string_view record) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (!file->writable) return set_error(*file, err::kIsDirectory);
  if (file->kind == FileKind::kHome && detail::take_break()) {
    detail::state().run.stoppedByBreak = true;
    return set_error(*file, err::kBreakAbort);  // nothing is written
  }
  if (file->kind == FileKind::kEdit) return WRITEEDIT(fileNumber, kEditAppend, record);
  return detail::write_record(*file, record);
}

INT FILE_GETINFO_(INT fileNumber, INT* lastError, TypeInfo* typeInfo) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (lastError != nullptr) *lastError = file->lastError;
  if (typeInfo != nullptr) *typeInfo = file->info;
  return err::kOk;
}

INT FILE_GETINFOBYNAME_(std::string_view name, TypeInfo* typeInfo) {
  return detail::note_name_error(info_by_name(name, typeInfo));
}

INT PATHNAME_TO_FILENAME_(std::string_view path, std::span<char> name, INT& nameLength) {
  nameLength = 0;
  const std::optional<std::string> text = guardian_text_of_path(util::plain_oss_path(path));
  if (!text || text->empty()) return err::kInvalidName;
  // A name, never a pattern: the parts hold letters and digits only.
  const bool plain = std::all_of(text->begin(), text->end(), [](char c) {
    return ascii::is_alnum(c) || c == '$' || c == '\\' || c == '.' || c == '#';
  });
  INT count = 0;
  if (!plain || FILENAME_SCAN_(*text, count, 3) != err::kOk ||
      static_cast<std::size_t>(count) != text->size()) {
    return err::kInvalidName;
  }
  return FILENAME_RESOLVE_(*text, name, nameLength, 1);
}

}  // namespace guardian
