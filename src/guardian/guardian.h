// The Guardian procedures that corveld calls, provided over a system image.
//
// Every procedure returns a Guardian file-system error number (0 = success)
// unless said otherwise. Omitted parameters are expressed as a null pointer or
// an empty std::optional. Text travels as bytes with a length (string_view or
// a span of char whose size is the buffer's maximum); nothing is terminated.
//
// The program's subsystems (control .. report) see the host only through this
// header. Linux calls, errno and std::filesystem stay behind it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace guardian {

using INT = std::int16_t;
using INT32 = std::int32_t;
using INT64 = std::int64_t;

// File-system error numbers that the layer reports (the report shows them).
namespace err {
constexpr INT kOk = 0;
constexpr INT kEndOfFile = 1;           // end of file, end of a name search
constexpr INT kIsDirectory = 2;         // a directory where a file is needed
constexpr INT kNoSuchFile = 11;         // no such file
constexpr INT kInvalidName = 13;        // invalid name, name too long, loop of links
constexpr INT kNoSuchVolume = 14;       // a volume or node that the image lacks
constexpr INT kInvalidFileNumber = 16;  // a file number that is not open
constexpr INT kUnknownNode = 18;        // an unknown node number
constexpr INT kMissingPart = 21;        // a name lacks a part that is needed
constexpr INT kTooManyOpen = 34;        // too many open files, a 17th name search
constexpr INT kDiskFull = 43;
constexpr INT kFileTooLarge = 45;
constexpr INT kSecurity = 48;   // access refused
constexpr INT kFileIsBad = 59;  // an EDIT file that is not plain text
constexpr INT kIoError = 66;    // EIO and any other unexpected host error
constexpr INT kBreakAbortOld = 110;
constexpr INT kBreakAbort = 111;  // BREAK on the terminal
constexpr INT kBufferTooSmall = 563;
constexpr INT kBadParameter = 590;
}  // namespace err

// Five words of type / entity information: word 0 device type, word 1
// subtype, word 3 file type, word 4 file code.
using TypeInfo = std::array<INT, 5>;
enum InfoWord : std::size_t {
  kInfoDeviceType = 0,
  kInfoSubtype = 1,
  kInfoFileType = 3,
  kInfoFileCode = 4,
};
constexpr INT kDeviceDisk = 3;
constexpr INT kDeviceTerminal = 6;
constexpr INT kFileCodeEdit = 101;

// An internal (12-word) file name.
constexpr std::size_t kInternalNameSize = 24;
// A fully qualified external disk file name is at most 35 bytes; buffers are 36.
constexpr std::size_t kMaxNameSize = 36;

// The text in the first length bytes of a buffer, the length cut to the
// buffer (a negative one to nothing).
constexpr std::string_view text_in(std::span<const char> buffer, INT length) {
  const auto size = static_cast<std::size_t>(length < 0 ? 0 : length);
  return {buffer.data(), size < buffer.size() ? size : buffer.size()};
}

// ---------------------------------------------------------------- process

// The startup procedure that INITIALIZER calls: (rucb, passthru, message,
// message length in bytes, match). rucb, passthru and match may be null.
using StartupProc = void (*)(const INT* rucb, const void* passthru, const char* message,
                             INT messageLength, const INT* match);

// Calls startupProc with the process's startup message before it returns.
void INITIALIZER(StartupProc startupProc);

// Stops the calling process. options 1 = abnormal, with terminationText shown
// on standard error; omitted or 0 = normal. Does not return.
[[noreturn]] void PROCESS_STOP_(std::optional<INT> options = std::nullopt,
                                std::string_view terminationText = {});
[[noreturn]] void STOP();

// Processor information: for each attribute code, one word of value.
// Attribute 3: series letter + 10 in the high byte, first version number in the
// low byte. Attribute 60: the second version number.
constexpr INT kProcessorVersionWord = 3;
constexpr INT kProcessorVersionMinor = 60;
INT PROCESSOR_GETINFOLIST_(std::span<const INT> attributes, std::span<INT> values,
                           INT* valuesLength);

// The running system's version: the series letter in the high-order byte.
INT TOSVERSION();

// Writes the digits of number in base (2..36) at the start of buffer and
// returns their count. Without width: as many digits as needed (a minus sign
// is never written; the magnitude is converted). With width: exactly that many
// places, zero-filled on the left, higher digits dropped. Never writes beyond
// buffer.size(); returns the count it would have written capped at the size.
INT DNUMOUT(std::span<char> buffer, INT32 number, INT base,
            std::optional<INT> width = std::nullopt);

// ------------------------------------------------------------------ names

// 24-byte internal form to external name (always with the node part).
// Error 18 for a network form whose node number is unknown (the name then
// holds "\" and the number in decimal in place of the node name).
INT OLDFILENAME_TO_FILENAME_(std::string_view oldName, std::span<char> name, INT& nameLength);

// External name to the 24-byte internal form: local form for a local name,
// network form for a name on another node (error 18 when that node has no
// number in system.conf).
INT FILENAME_TO_OLDFILENAME_(std::string_view name, std::span<char, kInternalNameSize> oldName);

// Completes a partial name or pattern to a fully qualified one with the node
// part always present. options 1 upshifts the whole result; without options the
// given parts keep their case. 13 for invalid syntax, 563 when it does not fit.
INT FILENAME_RESOLVE_(std::string_view partialName, std::span<char> fullName, INT& fullLength,
                      std::optional<INT> options = std::nullopt);

// Levels of a name's parts.
constexpr INT kLevelNode = -1;
constexpr INT kLevelVolume = 0;
constexpr INT kLevelSubvolume = 1;
constexpr INT kLevelFileId = 2;

// A part of a name by level, without its separating dots. options 2: the
// prefix up to and including that level. A part that the name lacks gives
// length 0 and error 0.
INT FILENAME_DECOMPOSE_(std::string_view name, std::span<char> piece, INT& pieceLength, INT level,
                        std::optional<INT> options = std::nullopt);

// Replaces the part at level of the name held in name[0, nameLength) by piece.
INT FILENAME_EDIT_(std::span<char> name, INT& nameLength, std::string_view piece, INT level);

// The count of leading bytes of text that form one file name. options 3 also
// accepts patterns and a bare subvolume name. A 24-byte internal network form
// counts as one name of 24 bytes. 13 for a malformed name.
INT FILENAME_SCAN_(std::string_view text, INT& count, std::optional<INT> options = std::nullopt);

INT NODENUMBER_TO_NODENAME_(std::optional<INT32> nodeNumber, std::span<char> nodeName,
                            INT& nodeNameLength);
INT NODENAME_TO_NODENUMBER_(std::optional<std::string_view> nodeName, INT32& nodeNumber);

// ASCII letters of in upshifted into out (out may be the same storage as in).
INT STRING_UPSHIFT_(std::string_view in, std::span<char> out);

// ------------------------------------------------------------ name search

struct FindStartOptions {
  std::optional<INT> deviceType;  // 3 restricts to disk files
  INT options = 0;                // 1: start after startAfter
  std::string_view startAfter;
};

// Starts a search over the names that match a fully qualified pattern. Search
// ids are positive and never reused within a process, so finishing a stale id
// is harmless. At most 16 searches are open at once (34 for a 17th).
INT FILENAME_FINDSTART_(INT& searchId, std::string_view pattern,
                        const FindStartOptions& options = {});

// The next name in ascending order; entityInfo receives device type 3 in word
// 0, the file type in word 3 and the file code in word 4. End of names: 1.
INT FILENAME_FINDNEXT_(INT searchId, std::span<char> name, INT& nameLength,
                       TypeInfo* entityInfo = nullptr);
INT FILENAME_FINDFINISH_(INT searchId);

// ------------------------------------------------------------------ files

constexpr INT kAccessReadWrite = 0;
constexpr INT kAccessReadOnly = 1;
constexpr INT kAccessWriteOnly = 2;

// options kOpenByPath: name is a path of the platform's Unix view, whose
// root is the system image: "/G/vol/subvol/file" and "/E/node/G/..." are the
// Guardian files of those names, any other path a file of the OSS tree at the
// same place under the image. Paths open read-only only (590 otherwise); ".."
// stops at the image's root, and a link that leads out of the image is absent
// (11), as it is for every look-up. A directory is 2, as for a name.
constexpr INT kOpenByPath = 0x0020;  // options bit 10
INT FILE_OPEN_(std::string_view name, INT& fileNumber, std::optional<INT> access = std::nullopt,
               std::optional<INT> options = std::nullopt);
INT FILE_CLOSE_(INT fileNumber);
INT FILE_SETPOSITION_(INT fileNumber, INT64 position);
// Reads up to buffer.size() bytes from the current position. At end of file
// with nothing read: error 1.
INT READX(INT fileNumber, std::span<char> buffer, INT* countRead = nullptr);
// One record: the bytes and a newline, appended at the file's end.
INT WRITEX(INT fileNumber, std::string_view record);
INT FILE_GETINFO_(INT fileNumber, INT* lastError = nullptr, TypeInfo* typeInfo = nullptr);
INT FILE_GETINFOBYNAME_(std::string_view name, TypeInfo* typeInfo = nullptr);

// The Guardian name of a path of the Unix view: "/G/vol/subvol/file" is
// \LOCAL.$VOL.SUBVOL.FILE, "/E/node/G/vol" is \NODE.$VOL, fully qualified
// and upshifted. A path outside /G and /E/node/G, or one whose parts form no
// valid Guardian name, is 13; 563 when the name does not fit.
INT PATHNAME_TO_FILENAME_(std::string_view path, std::span<char> name, INT& nameLength);

// EDIT files (code 101): plain text, one line per record.
INT OPENEDIT_(std::string_view name, INT& fileNumber, std::optional<INT> access = std::nullopt);
constexpr INT32 kEditAppend = -2;
INT WRITEEDIT(INT fileNumber, INT32 recordNumber, std::string_view line);
INT CLOSEALLEDIT();

// ------------------------------------------------- beyond the procedures

// Whether a name is absent because a symbolic link in its place, or in the
// place of its volume, subvolume or node, leads out of the system image: such
// links are not followed unless the run is told to.
bool link_leaves_image(std::string_view name);

}  // namespace guardian
