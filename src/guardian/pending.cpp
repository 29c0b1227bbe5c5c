// Procedures still to come: they fail cleanly until they are built.
#include "guardian/guardian.h"
#include "guardian/state.h"

namespace guardian {

namespace detail {
void reset_files() {}
void reset_searches() {}
void reset_listings() {}
}  // namespace detail

// Every search start fails with kIoError and leaves searchId at 0; FINDNEXT then reports
// kEndOfFile and FINDFINISH returns kOk, whatever the id.
INT FILENAME_FINDSTART_(INT& searchId, std::string_view, const FindStartOptions&) {
  searchId = 0;
  return err::kIoError;
}
INT FILENAME_FINDNEXT_(INT, std::span<char>, INT&, TypeInfo*) {
  return err::kEndOfFile;
}
INT FILENAME_FINDFINISH_(INT) {
  return err::kOk;
}
// An open fails with kIoError and sets fileNumber to -1, so each call that takes a file number
// answers kInvalidFileNumber.
INT FILE_OPEN_(std::string_view, INT& fileNumber, std::optional<INT>) {
  fileNumber = -1;
  return err::kIoError;
}
INT FILE_CLOSE_(INT) {
  return err::kInvalidFileNumber;
}
INT FILE_SETPOSITION_(INT, INT64) {
  return err::kInvalidFileNumber;
}
INT READX(INT, std::span<char>, INT*) {
  return err::kInvalidFileNumber;
}
INT WRITEX(INT, std::string_view) {
  return err::kInvalidFileNumber;
}
INT FILE_GETINFO_(INT, INT*, TypeInfo*) {
  return err::kInvalidFileNumber;
}
INT FILE_GETINFOBYNAME_(std::string_view, TypeInfo*) {
  return err::kIoError;
}
// Edit files open the same way as FILE_OPEN_.
INT OPENEDIT_(std::string_view, INT& fileNumber, std::optional<INT>) {
  fileNumber = -1;
  return err::kIoError;
}
INT WRITEEDIT(INT, INT32, std::string_view) {
  return err::kInvalidFileNumber;
}
// No edit file is ever opened, so closing them all succeeds.
INT CLOSEALLEDIT() {
  return err::kOk;
}

}  // namespace guardian
