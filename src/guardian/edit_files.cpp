// EDIT files (code 101): plain text in the image, one line per record. A
// missing one is created, with its subvolume directory where needed; an
// existing one is only ever appended to.
#include <algorithm>
#include <array>
#include <cerrno>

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

// Checks that an open EDIT file is plain text and whether its last line is
// ended.
INT check_edit_text(int fd, bool& needsNewline) {
  std::array<char, kTextProbe> head{};
  std::size_t count = 0;
  int error = detail::host_read(fd, head, 0, count);
  if (error != 0) return detail::error_from_errno(error);
  const auto end = head.begin() + static_cast<std::ptrdiff_t>(count);
  if (std::find(head.begin(), end, '\0') != end) return err::kFileIsBad;
  return detail::error_from_errno(detail::last_line_open(fd, needsNewline));
}

// Opens an EDIT file that exists, for writing through the image only, and
// checks it. The descriptor is left in file.fd only when all is well.
INT open_existing(const std::string& path, OpenFile& file) {
  int fd = -1;
  const int error = file.writable
                        ? detail::host_open_in_image(path, host::OpenMode::kReadAppend, fd)
                        : detail::host_open(path, host::OpenMode::kRead, fd);
  if (error != 0) return detail::error_from_errno(error);
  if (INT checked = check_edit_text(fd, file.needsNewline); checked != err::kOk) {
    detail::host_close(fd);
    return checked;
  }
  file.fd = fd;
  return err::kOk;
}

// Creates a new EDIT file for a name that does not exist yet: the subvolume
// directory where needed, then the file, named in lower case with its label.
// Another run may create either at the same moment: then this run uses what
// that one made, and both append to the one file.
INT create_edit(const names::ParsedName& name, OpenFile& file) {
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
      const int error = detail::host_make_directory_in_image(subdir);
      detail::forget_directory(dir);
      if (error != 0 && error != EEXIST) return detail::error_from_errno(error);
      dir = subdir;
    } else {
      dir += "/" + entry->hostName;
    }
  } else {
    fileId = name.part(slot(kLevelSubvolume));
  }
  const std::string path = dir + "/" + ascii::lower(fileId) + "," + std::to_string(kFileCodeEdit);
  const int error = detail::host_open_in_image(path, host::OpenMode::kCreateAppend, file.fd);
  detail::forget_directory(dir);
  if (error == EEXIST) {
    // Another run made the file a moment ago and writes whole lines to it.
    const INT opened = open_existing(path, file);
    file.needsNewline = false;
    return opened;
  }
  return detail::error_from_errno(error);
}

INT open_edit(std::string_view name, INT& fileNumber, std::optional<INT> access) {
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
  std::string hostPath;
  const detail::Location where = detail::locate(parsed, &hostPath);
  if (where.error == err::kOk) {
    if (where.directory || where.info[kInfoFileCode] != kFileCodeEdit) return err::kIsDirectory;
    if (INT error = open_existing(hostPath, file); error != err::kOk) return error;
  } else if (file.writable && detail::error_for_writing(parsed, where.error) != where.error) {
    return err::kSecurity;  // never created beside a link that leads out of the image
  } else if (where.error == err::kNoSuchFile && file.writable) {
    if (INT error = create_edit(parsed, file); error != err::kOk) return error;
  } else {
    return where.error;
  }
  const int fd = file.fd;
  if (INT error = detail::add_file(std::move(file), fileNumber); error != err::kOk) {
    detail::host_close(fd);
    return error;
  }
  return err::kOk;
}

}  // namespace

INT OPENEDIT_(std::string_view name, INT& fileNumber, std::optional<INT> access) {
  return detail::note_name_error(open_edit(name, fileNumber, access));
}

INT WRITEEDIT(INT fileNumber, INT32 recordNumber, std::string_view line) {
  OpenFile* file = detail::find_file(fileNumber);
  if (file == nullptr) return err::kInvalidFileNumber;
  if (file->kind != FileKind::kEdit || !file->writable) {
    return detail::set_error(*file, err::kIsDirectory);
  }
  if (recordNumber != kEditAppend) return detail::set_error(*file, err::kBadParameter);
  return detail::write_record(*file, line);
}

INT CLOSEALLEDIT() {
  detail::remove_files(FileKind::kEdit);
  return err::kOk;
}

}  // namespace guardian
