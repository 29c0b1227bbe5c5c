#include "objinfo/object_file.h"

namespace corveld::objinfo {

using namespace guardian;

INT InspectedFile::take_or_open() {
  if (callers_file()) {
    fileNumber_ = *params_.FNUM;
    return err::kOk;
  }
  return OPENFILE();
}

INT InspectedFile::OPENFILE() {
  fileNumber_ = -1;
  // An omitted name reaches FILE_OPEN_ as an empty one, which it refuses.
  INT error = FILE_OPEN_(params_.FNAME.value_or(std::string_view{}), fileNumber_, kAccessReadOnly);
  if (error != err::kOk) {
    if (fileNumber_ != -1) FILE_CLOSE_(fileNumber_);
    fileNumber_ = -1;
    return error;
  }
  openedHere_ = true;
  return error;
}

void InspectedFile::CLOSEFILE() {
  if (!openedHere_) return;
  FILE_CLOSE_(fileNumber_);
  openedHere_ = false;
}

}  // namespace corveld::objinfo
