// Shortening file names for display: a name on the local node loses its node
// part, in the external form and in the 24-byte internal network form.
#include "find/stripnode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

#include "util/ascii.h"

namespace corveld {

using namespace guardian;

namespace {

// Node names are at most 8 bytes with their backslash.
constexpr std::size_t kNodeNameSize = 8;
constexpr std::size_t kInternalSize = kInternalNameSize;

INT copy_out(std::string_view text, std::span<char> out, INT& outLength) {
  if (out.size() < text.size()) return err::kBufferTooSmall;
  std::copy(text.begin(), text.end(), out.begin());
  outLength = static_cast<INT>(text.size());
  return 0;
}

// "\NODE.rest": the rest alone when NODE is the local node, else all of it.
INT strip_external(std::string_view name, std::span<char> out, INT& outLength) {
  std::array<char, kNodeNameSize> local{};
  INT localLength = 0;
  if (const INT error = NODENUMBER_TO_NODENAME_(std::nullopt, local, localLength); error != 0) {
    return error;
  }
  std::array<char, kNodeNameSize> node{};
  INT nodeLength = 0;
  if (const INT error = FILENAME_DECOMPOSE_(name, node, nodeLength, kLevelNode); error != 0) {
    return error;
  }
  const std::string_view nodePart = text_in(node, nodeLength);
  STRING_UPSHIFT_(nodePart, node);

  if (nodePart != text_in(local, localLength)) return copy_out(name, out, outLength);

  // Local: what follows the node part and its dot. A name that is a node
  // part alone is not a file name.
  const std::size_t restStart = nodePart.size() + 1;
  if (nodePart.empty() || restStart >= name.size() || name[nodePart.size()] != '.') {
    return err::kInvalidName;
  }
  return copy_out(name.substr(restStart), out, outLength);
}

// The network form: "\", the node number, six volume bytes without "$", then
// subvolume and file ID. On the local node it becomes the local form: "$",
// the volume bytes, a blank, subvolume and file ID.
INT strip_internal(std::string_view name, std::span<char> out, INT& outLength) {
  if (out.size() < kInternalSize) return err::kBufferTooSmall;
  if (name.size() < kInternalSize) return err::kInvalidName;
  outLength = static_cast<INT>(kInternalSize);
  INT32 localNumber = 0;
  if (const INT error = NODENAME_TO_NODENUMBER_(std::nullopt, localNumber); error != 0) {
    return error;
  }
  const auto nodeNumber = static_cast<unsigned char>(name[1]);
  if (localNumber == nodeNumber) {
    out[0] = '$';
    std::copy_n(name.begin() + 2, 6, out.begin() + 1);
    out[7] = ' ';
    std::copy_n(name.begin() + 8, 16, out.begin() + 8);
  } else {
    std::copy_n(name.begin(), kInternalSize, out.begin());
  }
  return 0;
}

}  // namespace

INT STRIPMYNODENAME_(std::string_view name, std::span<char> out, INT& outLength) {
  if (name.empty() || name.size() > static_cast<std::size_t>(std::numeric_limits<INT>::max())) {
    return err::kInvalidName;
  }
  INT count = 0;
  if (FILENAME_SCAN_(name, count, 3) != 0 || count < 0 ||
      static_cast<std::size_t>(count) != name.size()) {
    return err::kInvalidName;
  }
  if (name[0] != '\\') return copy_out(name, out, outLength);
  if (name.size() >= 2 && ascii::is_letter(name[1])) return strip_external(name, out, outLength);
  return strip_internal(name, out, outLength);
}

}  // namespace corveld
