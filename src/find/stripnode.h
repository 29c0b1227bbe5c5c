// Shortening a file name for display: the local node name is removed.
#pragma once

#include <span>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

// 0 and the name (shortened when local) in out[0, outLength); 13 for an empty
// or incomplete name, 563 when out (whose size is the output maximum) is too
// small, or the node procedures' error. Nothing written on error, except that
// outLength is already 24 when the local node number cannot be had for an
// internal-form name.
INT STRIPMYNODENAME_(std::string_view name, std::span<char> out, INT& outLength);

}  // namespace corveld
