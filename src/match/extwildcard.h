// Extended file-name templates: recognition, translation, resolution.
#pragma once

#include <span>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

// Translates an extended template into the translated form (one byte per
// wildcard or class), writing at most out.size() bytes. 0 and the length in
// outLength, or -5 / -6 / -7. Nothing is written to outLength on error.
INT translate_extended_template(std::string_view pattern, std::span<char> out, INT& outLength);

// -1 when any byte of the template is "{", else 0.
INT ISEXTWILDCARD(const char* pattern, INT patternLength);

// Translates `pattern` into a 36-byte work area and has FILENAME_RESOLVE_
// complete it into nameBuffer (36 bytes) and nameLength. 0, -5, -6, -7, or the
// resolve's error. On a template error nameBuffer and nameLength are unchanged.
INT TRANSLATEEXTWILDCARDS(std::string_view pattern,
                          std::span<char, guardian::kMaxNameSize> nameBuffer, INT& nameLength);

}  // namespace corveld
