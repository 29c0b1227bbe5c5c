// The file an inspector reads: either one the caller holds open (FNUM) or one
// the inspector opens read-only by name and closes again. OPENFILE and
// CLOSEFILE are the inspectors' own open and close steps.
#pragma once

#include <cstdint>

#include "guardian/guardian.h"
#include "objinfo/objinfo.h"

namespace corveld::objinfo {

class InspectedFile {
 public:
  explicit InspectedFile(const ObjInfoParams& params) : params_(params) {}
  // A file opened here and not yet closed is closed on the way out, so no
  // path can leave it open; CLOSEFILE never closes twice.
  ~InspectedFile() { CLOSEFILE(); }
  InspectedFile(const InspectedFile&) = delete;
  InspectedFile& operator=(const InspectedFile&) = delete;

  // Takes the caller's file when FNUM is passed and not -1, else OPENFILE.
  // 0: the file is ready to read; otherwise FILE_OPEN_'s error.
  INT take_or_open();

  // FILE_OPEN_ of FNAME, read-only, shared, waited. A failed open that still
  // left a file number behind closes it. Returns FILE_OPEN_'s error.
  INT OPENFILE();

  // Closes the file when this inspector opened it; a caller's file stays open.
  void CLOSEFILE();

  INT number() const { return fileNumber_; }

 private:
  bool callers_file() const { return params_.FNUM && *params_.FNUM != -1; }

  const ObjInfoParams& params_;
  INT fileNumber_ = -1;
  bool openedHere_ = false;
};

// An attribute flag of a header word, as the inspectors give it: 1 or 0.
constexpr guardian::INT flag_bit(std::uint16_t word, std::uint16_t mask) {
  return (word & mask) != 0 ? 1 : 0;
}

}  // namespace corveld::objinfo
