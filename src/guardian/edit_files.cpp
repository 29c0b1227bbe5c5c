// EDIT files (code 101): plain text in the image, one line per record. A
// missing one is created, with its subvolume directory where needed; an
// existing one is only ever appended to.
#include <algorithm>
#include <array>

#include "guardian/file_table.h"
#include "guardian/guardian.h"
#include "guardian/host.h"
#include "guardian/hostio.h"
#include "guardian/listing.h"
#include "guardian/locate.h"
#include "guardian/names.h"
#include "guardian/state.h"
#include "util/ascii.h"

namespace guardian {

namespace {

using detail::FileKind;
using detail::OpenFile;
using names::slot;

constexpr std::size_t kTextProbe = 4096;  // bytes of an EDIT file checked for NUL

// Checks that an EDIT file is plain text and whether its last line is ended.
INT check_edit_text(const std::string& path, bool& needsNewline) {
  int fd = -1;
  if (int error = detail::host_open(path, host::OpenMode::kRead, fd); error != 0) {
    return detail::error_from_errno(error);
  }
  std::array<char, kTextProbe> head{};
  std::size_t count = 0;
  int error = detail::host_read(fd, head, 0, count);
  INT result = detail::error_from_errno(error);
  const auto end = head.begin() + static_cast<std::ptrdiff_t>(count);
  if (result == err::kOk && std::find(head.begin(), end, '\0') != end) result = err::kFileIsBad;
  std::int64_t size = 0;
  if (result == err::kOk && (error = host::current().file_size(fd, size)) != 0) {
    result = detail::error_from_errno(error);
  }
  if (result == err::kOk && size > 0) {
    std::array<char, 1> last{};
    error = detail::host_read(fd, last, size - 1, count);
    result = detail::error_from_errno(error);
    needsNewline = count == 1 && last[0] != '\n';
  }
  detail::host_close(fd);
  return result;
}

// Creates a new EDIT file for a name that does not exist yet: the subvolume
// directory where needed, then the file, named in lower case with its label.
INT create_edit(const names::ParsedName& name, std::string& path) {
  const std::string root = detail::node_root(name.part(slot(kLevelNode)));
  if (root.empty()) return err::kNoSuchVolume;
  const detail::ListingPtr volumes = detail::listing(root, detail::DirLevel::kVolumes);
  const detail::ImageEntry* volume =
      volumes->find(names::key_of(name.part(slot(kLevelVolume)), slot(kLevelVolume)));
  if (volume == nullptr) return err::kNoSuchVolume;
  std::string dir = root + "/" + volume->hostName;
  std::string_view fileId = name.part(slot(kLevelFileId));
  if (!name.temporary) {
    const std::string_view subvolume = name.part(slot(kLevelSubvolume));
    const detail::ListingPtr volumeList = detail::listing(dir, detail::DirLevel::kVolume);
    const detail::ImageEntry* entry = volumeList->find(ascii::upper(subvolume));
    if (entry == nullptr) {
      const std::string subdir = dir + "/" + ascii::lower(subvolume);
      const int error = host::current().make_directory(subdir);
      detail::forget_directory(dir);
      if (error != 0) return detail::error_from_errno(error);
      dir = subdir;
    } else {
      dir += "/" + entry->hostName;
    }
  } else {
    fileId = name.part(slot(kLevelSubvolume));
  }
  path = dir + "/" + ascii::lower(fileId) + "," + std::to_string(kFileCodeEdit);
  detail::forget_directory(dir);
  return err::kOk;
}

}  // namespace

INT OPENEDIT_(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  fileNumber = -1;
  const INT mode = access.value_or(kAccessReadWrite);
  if (mode < kAccessReadWrite || mode > kAccessWriteOnly) return err::kBadParameter;
  names::ParsedName parsed;
  std::string storage;
  if (INT error = names::resolve_plain(name, detail::defaults(), parsed, storage);
      error != err::kOk) {
    return error;
  }
  if (detail::is_home_terminal(parsed)) return err::kIsDirectory;
  if (parsed.last != slot(kLevelFileId) && !parsed.temporary) return err::kInvalidName;

  OpenFile file;
  file.kind = FileKind::kEdit;
  file.readable = false;
  file.writable = mode != kAccessReadOnly;
  file.info = TypeInfo{kDeviceDisk, 0, 0, 0, kFileCodeEdit};
  host::OpenMode hostMode = file.writable ? host::OpenMode::kAppend : host::OpenMode::kRead;
  std::string path;
  const detail::Location where = detail::locate(parsed);
  if (where.error == err::kOk) {
    if (where.directory || where.info[kInfoFileCode] != kFileCodeEdit) return err::kIsDirectory;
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
    return detail::error_from_errno(error);
  }
  const int fd = file.fd;
  if (INT error = detail::add_file(std::move(file), fileNumber); error != err::kOk) {
    detail::host_close(fd);
    return error;
  }
  return err::kOk;
}

INT WRITEEDIT(INT fileNumber, INT32 recordNumber, std::string_view line) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (file->kind != FileKind::kEdit || !file->writable) {
    return detail::set_error(*file, err::kIsDirectory);
  }
  if (recordNumber != kEditAppend) return detail::set_error(*file, err::kBadParameter);
  const INT error = detail::write_record(*file, file->needsNewline ? "\n" : "", line);
  if (error == err::kOk) file->needsNewline = false;
  return error;
}

INT CLOSEALLEDIT() {
  detail::remove_files(FileKind::kEdit);
  return err::kOk;
}

}  // namespace guardian
