/*
 * Turns the cause of a program file that could not be inspected into a plain meaning and a next
 * step, and into a short label. unreadable_advice decides in a fixed order: a wrong file code
 * first, then the PAK hint, then a linear search of the error table by Guardian error, with a
 * general advice as the fallback. unreadable_label follows the same first two branches. Every
 * advice text is a string literal, so the returned views stay valid for the whole run.
 */
#include "report/unreadable_advice.h"

#include <array>

namespace corveld {

namespace {

namespace err = guardian::err;

// One row of the table. If an error number were listed in two rows, only the first would ever be
// returned, because the search stops at the first match.
struct ErrorAdvice {
  guardian::INT error;
  UnreadableAdvice advice;
};

// The errors an inspector's open, read or name resolution can give.
constexpr std::array kErrorAdvice{
    ErrorAdvice{err::kIsDirectory,
                {"a directory stands where the program file was listed",
                 "check the image: a file of this name should be a plain file"}},
    ErrorAdvice{err::kNoSuchFile,
                {"the file was listed but gone when it was opened: it was removed or renamed "
                 "while the scan ran",
                 "run the audit again; if it recurs, find what moves files in its subvolume"}},
    ErrorAdvice{err::kInvalidName,
                {"the library name in the program's header is no valid Guardian file name",
                 "look at the program's binding (the binder's or linker's listing) and bind it "
                 "to a library of a valid name"}},
    ErrorAdvice{err::kNoSuchVolume,
                {"its volume or node is not in the system image",
                 "copy the volume into the image, or leave it out of the template"}},
    ErrorAdvice{err::kTooManyOpen,
                {"too many files were open at once",
                 "raise the limit of open files (ulimit -n) or give fewer --jobs, and run the "
                 "audit again"}},
    ErrorAdvice{err::kSecurity,
                {"access refused: the audit may not read the file, or a link leads out of the "
                 "system image",
                 "give the auditing user read access to the file (FUP SECURE, or the copy's "
                 "permissions), or run with --follow-outside for an image made of links, and run "
                 "the audit again"}},
    ErrorAdvice{err::kIoError,
                {"the disk failed to read the file",
                 "check the disk or the copy it came from, copy the file again and run the audit "
                 "again"}},
};

// The advice for an error number the table lacks. Its next step sends the operator to the error
// number, which the label shows.
constexpr UnreadableAdvice kOtherError{
    "the file system refused to read the file",
    "look the error number up in the Guardian procedure errors, put the file right and run the "
    "audit again"};

// This advice is checked before the table whenever pakHint is set, so it wins over any row for the
// error itself. For a file that turns out not to be a PAK file, it points back to the error 13
// advice.
constexpr UnreadableAdvice kPakFile{
    "possibly a self-extracting PAK file: an archive of code 100 whose header holds no library "
    "name",
    "if it is one, it binds nothing itself: unpack it (UNPAK) on a test system and audit the "
    "files it holds; if it is not, look at its binding as for error 13"};

// Returned for kWrongCode whatever error and pakHint hold.
constexpr UnreadableAdvice kWrongFileCode{
    "the file carries a program's file code, but its content is no program of that code (shorter "
    "than a header, or another object format)",
    "check the file (FUP INFO): give a file labelled by mistake its real code, and restore or "
    "link again a program that is damaged"};

}  // namespace

// Order decides the result: kWrongCode beats pakHint, and pakHint beats the error number. So
// status kError with pakHint set returns the PAK advice even when the error has its own row. A
// status other than kWrongCode is handled like kError.
UnreadableAdvice unreadable_advice(ProgramStatus status, guardian::INT error, bool pakHint) {
  if (status == ProgramStatus::kWrongCode) return kWrongFileCode;
  if (pakHint) return kPakFile;
  for (const ErrorAdvice& row : kErrorAdvice) {
    if (row.error == error) return row.advice;
  }
  return kOtherError;
}

// kWrongCode gives a fixed label and ignores error. Otherwise the label is the number, with the
// PAK text appended when pakHint is set: error 13 with pakHint gives "error 13, possibly a
// self-extracting PAK file".
std::string unreadable_label(ProgramStatus status, guardian::INT error, bool pakHint) {
  if (status == ProgramStatus::kWrongCode) return "wrong file code";
  std::string label = "error " + std::to_string(error);
  if (pakHint) label += ", possibly a self-extracting PAK file";
  return label;
}

}  // namespace corveld
