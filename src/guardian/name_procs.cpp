// The name procedures: resolve, decompose, edit, scan, the internal 24-byte
// form both ways, and node names and numbers.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "guardian/guardian.h"
#include "guardian/names.h"
#include "guardian/state.h"
#include "util/ascii.h"

namespace guardian {

namespace {

using detail::state;
using names::slot;

// Copies text into out and sets length; 563 (nothing set) when it does not fit.
INT put(std::span<char> out, std::string_view text, INT& length) {
  // Fails with 563 when text is longer than the buffer or than 32767 bytes. The check comes before
  // the copy, so on failure neither out nor length is touched.
  if (text.size() > out.size() || text.size() > 32767) return err::kBufferTooSmall;
  std::copy(text.begin(), text.end(), out.begin());
  length = static_cast<INT>(text.size());
  return err::kOk;
}

// A linear search of the remote nodes. The first entry with that number wins, and nullptr means no
// remote has it.
const std::string* remote_name_of(int number) {
  for (const auto& [name, remoteNumber] : state().identity.remotes) {
    if (remoteNumber == number) return &name;
  }
  return nullptr;
}

// The name must match byte for byte, so it only finds names given in the same case as the table.
// NODENAME_TO_NODENUMBER_ upper-cases its name first.
std::optional<int> remote_number(std::string_view name) {
  for (const auto& [remoteName, number] : state().identity.remotes) {
    if (remoteName == name) return number;
  }
  return std::nullopt;
}

// A blank-padded field of an internal name (upper case already); nullopt
// when blanks stand inside.
std::optional<std::string_view> field(std::string_view oldName, std::size_t from,
                                      std::size_t size) {
  // Trailing blanks are cut, then any blank left inside is an error. For example, "AB      " gives
  // "AB", "A B     " gives nullopt, and eight blanks give an empty view (an absent part).
  std::string_view text = oldName.substr(from, size);
  std::size_t end = text.find_last_not_of(' ');
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  if (text.find(' ') != std::string_view::npos) return std::nullopt;
  return text;
}

// Text put together in a buffer of its own: no allocation per name.
class Joined {
 public:
  // Copies only what still fits in the 64 bytes and records any loss. text() then reports nullopt
  // instead of handing back a truncated name.
  Joined& operator+=(std::string_view text) {
    const std::size_t room = bytes_.size() - size_;
    const std::size_t taken = std::min(text.size(), room);
    std::copy_n(text.begin(), taken, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
    size_ += taken;
    overflow_ = overflow_ || taken != text.size();
    return *this;
  }
  // The text, or nullopt when it did not fit (no name is that long).
  std::optional<std::string_view> text() const {
    if (overflow_) return std::nullopt;
    return std::string_view(bytes_.data(), size_);
  }

 private:
  std::array<char, 64> bytes_{};
  std::size_t size_ = 0;
  bool overflow_ = false;
};

// Writes text at offset from over the blanks the caller filled in. The rest of the field stays as
// blank padding.
void put_field(std::span<char, kInternalNameSize> out, std::size_t from, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

INT FILENAME_RESOLVE_(std::string_view partialName, std::span<char> fullName, INT& fullLength,
                      std::optional<INT> options) {
  // A failed resolve leaves an empty name, never a stale length.
  fullLength = 0;
  // Only options equal to 1 upshifts; absent or any other value keeps the case as given.
  bool upshift = options.has_value() && *options == 1;
  // One buffer shared by every call. Its text is copied out by put before the function returns.
  static std::string result;  // kept: no allocation per name
  if (INT error =
          names::resolve(partialName, detail::defaults(), names::Syntax::kPattern, upshift, result);
      error != err::kOk) {
    return error;
  }
  return put(fullName, result, fullLength);
}

INT FILENAME_DECOMPOSE_(std::string_view name, std::span<char> piece, INT& pieceLength, INT level,
                        std::optional<INT> options) {
  // The level is checked before parsing, so a bad level gives 2 even for a bad name.
  if (level < kLevelNode || level > kLevelFileId) return err::kBadParameter;
  names::ParsedName parsed;
  if (INT error = names::parse(name, names::Syntax::kPattern, parsed); error != err::kOk) {
    return error;
  }
  std::string_view part = parsed.part(slot(level));
  // A part the name lacks is no error: the piece is empty.
  if (part.empty()) {
    pieceLength = 0;
    return err::kOk;
  }
  if (options.has_value() && *options == 2) {
    // The prefix: from the name's first byte through this part.
    auto end = static_cast<std::size_t>(part.data() + part.size() - name.data());
    return put(piece, name.substr(0, end), pieceLength);
  }
  return put(piece, part, pieceLength);
}

INT FILENAME_EDIT_(std::span<char> name, INT& nameLength, std::string_view piece, INT level) {
  if (level < kLevelNode || level > kLevelFileId) return err::kBadParameter;
  if (nameLength < 0 || static_cast<std::size_t>(nameLength) > name.size()) {
    return err::kBadParameter;
  }
  // parsed holds views into this copy, and edited is a separate string. So the parts stay readable
  // until join has finished.
  std::string original(name.data(), static_cast<std::size_t>(nameLength));
  names::ParsedName parsed;
  if (INT error = names::parse(original, names::Syntax::kPattern, parsed); error != err::kOk) {
    return error;
  }
  // The part is replaced, or added right behind the last one.
  if (!parsed.has(slot(level)) && slot(level) != parsed.last + 1) return err::kInvalidName;
  // Holds a view of piece, which must outlive the join below.
  parsed.parts[static_cast<std::size_t>(slot(level))] = piece;
  std::string edited = names::join(parsed);
  // A piece with a dot, or one that parses as another kind of part, can change which levels the
  // edited name has. Re-parsing catches that and refuses with 13.
  names::ParsedName check;
  if (names::parse(edited, names::Syntax::kPattern, check) != err::kOk) return err::kInvalidName;
  for (int s = 0; s < names::kLevels; ++s) {
    if (check.has(s) != parsed.has(s)) return err::kInvalidName;  // the piece moved a level
  }
  return put(name, edited, nameLength);
}

INT FILENAME_SCAN_(std::string_view text, INT& count, std::optional<INT> options) {
  count = 0;
  // Patterns are allowed only when options is exactly 3.
  bool patterns = options.has_value() && *options == 3;
  if (text.empty()) return err::kInvalidName;
  // A backslash followed by a non-letter is taken as the internal network form. It counts exactly
  // kInternalNameSize bytes, without checking their contents.
  if (text[0] == '\\' && text.size() >= 2 && !ascii::is_letter(text[1])) {
    // The internal network form: a backslash and a node number.
    if (text.size() < kInternalNameSize) return err::kInvalidName;
    count = static_cast<INT>(kInternalNameSize);
    return err::kOk;
  }
  names::Syntax syntax = patterns ? names::Syntax::kPattern : names::Syntax::kPlain;
  names::ParsedName parsed;
  // A name parsed a moment ago (the one a procedure just gave, say) spans
  // the whole text: every byte of a valid name is one that a name can hold.
  std::size_t span = text.size();
  if (!names::known_name(text, syntax, parsed)) {
    // The span of name bytes is capped at 32767 so that it fits count. Only that prefix is parsed,
    // so trailing text after a name is allowed.
    span = std::min<std::size_t>(names::name_span(text, syntax), 32767);
    if (span == 0 || names::parse(text.substr(0, span), syntax, parsed) != err::kOk) {
      return err::kInvalidName;
    }
  }
  // A name that ends at a subvolume is a bare subvolume unless it is a temporary file. It is valid
  // only as a pattern.
  bool bareSubvolume = parsed.last == slot(kLevelSubvolume) && !parsed.temporary;
  if (bareSubvolume && !patterns) return err::kInvalidName;
  count = static_cast<INT>(span);
  return err::kOk;
}

INT OLDFILENAME_TO_FILENAME_(std::string_view oldName, std::span<char> name, INT& nameLength) {
  if (oldName.size() < kInternalNameSize) return err::kInvalidName;
  bool network = oldName[0] == '\\';
  if (!network && oldName[0] != '$') return err::kInvalidName;
  // The first 24 bytes are upper-cased into a copy, so every field below is read in upper case.
  std::array<char, kInternalNameSize> upper{};
  std::transform(oldName.begin(), oldName.begin() + kInternalNameSize, upper.begin(),
                 [](char c) { return ascii::upper(c); });
  const std::string_view internal(upper.data(), upper.size());
  // In the network form, byte 1 is the node number and bytes 2 to 7 the volume. In the local form,
  // bytes 0 to 7 are the volume. The subvolume is bytes 8 to 15 and the file ID bytes 16 to 23.
  std::optional<std::string_view> volume = network ? field(internal, 2, 6) : field(internal, 0, 8);
  std::optional<std::string_view> subvolume = field(internal, 8, 8);
  std::optional<std::string_view> fileId = field(internal, 16, 8);
  if (!volume || !subvolume || !fileId) return err::kInvalidName;
  // The network form holds the volume without its dollar.
  std::array<char, 8> networkVolume{'$'};
  if (network) {
    std::copy(volume->begin(), volume->end(), networkVolume.begin() + 1);
    volume = std::string_view(networkVolume.data(), volume->size() + 1);
  }
  // A temporary file ID stands in the subvolume field with the file ID field empty. Without a
  // subvolume there may be no file ID.
  bool temporary = names::valid_temporary(*subvolume) && fileId->empty();
  bool valid =
      names::valid_volume(*volume) &&
      (subvolume->empty() ? fileId->empty()
                          : temporary || (names::valid_part(*subvolume) &&
                                          (fileId->empty() || names::valid_part(*fileId))));
  if (!valid) return err::kInvalidName;

  INT result = err::kOk;
  Joined text;
  const SystemIdentity& identity = state().identity;
  // A local form names the local node, as does the network form of its number.
  const int number = network ? static_cast<unsigned char>(oldName[1]) : identity.number;
  if (number == identity.number) {
    text += identity.node;
  } else if (const std::string* remote = remote_name_of(number)) {
    text += *remote;
  } else {
    std::array<char, 4> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    text += "\\";
    text += std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()));
    // An unknown number still yields a name such as "\\200.$VOL.SUB". It is written out, and 14 is
    // returned along with it.
    result = err::kUnknownNode;
  }
  text += ".";
  text += *volume;
  if (!subvolume->empty()) (text += ".") += *subvolume;
  if (!fileId->empty()) (text += ".") += *fileId;
  const std::optional<std::string_view> joined = text.text();
  if (!joined) return err::kBufferTooSmall;
  // A buffer that is too small (563) overrides the unknown-node result.
  if (INT error = put(name, *joined, nameLength); error != err::kOk) return error;
  return result;
}

INT FILENAME_TO_OLDFILENAME_(std::string_view name, std::span<char, kInternalNameSize> oldName) {
  names::ParsedName parsed;
  std::string storage;
  if (INT error = names::resolve_plain(name, detail::defaults(), parsed, storage);
      error != err::kOk)
    return error;
  std::string_view volume = parsed.part(slot(kLevelVolume));
  if (volume.empty()) return err::kInvalidName;
  // The form is built here and copied only on success, so oldName is untouched by every error.
  std::array<char, kInternalNameSize> out{};
  out.fill(' ');
  std::string_view node = parsed.part(slot(kLevelNode));
  if (node == state().identity.node) {
    // A local volume keeps its '$' at byte 0.
    put_field(out, 0, volume);
  } else {
    std::optional<int> number = remote_number(node);
    if (!number) return err::kUnknownNode;
    if (volume.size() > 7) return err::kInvalidName;  // six bytes hold the volume
    out[0] = '\\';
    // The remote number goes in as one byte, and the volume follows without its '$'.
    out[1] = static_cast<char>(static_cast<unsigned char>(*number));
    put_field(out, 2, volume.substr(1));
  }
  put_field(out, 8, parsed.part(slot(kLevelSubvolume)));
  put_field(out, 16, parsed.part(slot(kLevelFileId)));
  std::copy(out.begin(), out.end(), oldName.begin());
  return err::kOk;
}

INT NODENUMBER_TO_NODENAME_(std::optional<INT32> nodeNumber, std::span<char> nodeName,
                            INT& nodeNameLength) {
  const SystemIdentity& identity = state().identity;
  // An absent number or the local number both give the local node.
  if (!nodeNumber || *nodeNumber == identity.number) {
    return put(nodeName, identity.node, nodeNameLength);
  }
  const std::string* remote = remote_name_of(*nodeNumber);
  if (remote == nullptr) return err::kUnknownNode;
  return put(nodeName, *remote, nodeNameLength);
}

INT NODENAME_TO_NODENUMBER_(std::optional<std::string_view> nodeName, INT32& nodeNumber) {
  const SystemIdentity& identity = state().identity;
  if (!nodeName) {
    nodeNumber = identity.number;
    return err::kOk;
  }
  // Case is ignored and the backslash is optional. For example, "sys" becomes "\\SYS" before
  // validation and the look-up.
  std::string name = ascii::upper(*nodeName);
  if (!name.empty() && name[0] != '\\') name.insert(0, "\\");
  if (!names::valid_node(name)) return err::kInvalidName;
  if (name == identity.node) {
    nodeNumber = identity.number;
    return err::kOk;
  }
  std::optional<int> number = remote_number(name);
  if (!number) return err::kUnknownNode;
  nodeNumber = *number;
  return err::kOk;
}

}  // namespace guardian
