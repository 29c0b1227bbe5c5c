// An extended search template, translated and completed to a full name by
// the platform. Kept apart from the translation, which needs no platform.
#include <array>

#include "match/extwildcard.h"

namespace corveld {

using namespace guardian;

INT TRANSLATEEXTWILDCARDS(std::string_view pattern, std::span<char, kMaxNameSize> nameBuffer,
                          INT& nameLength) {
  std::array<char, kMaxNameSize> work;
  INT workLength = 0;
  if (const INT error = translate_extended_template(pattern, work, workLength)) return error;
  return FILENAME_RESOLVE_(std::string_view(work.data(), static_cast<std::size_t>(workLength)),
                           nameBuffer, nameLength);
}

}  // namespace corveld
