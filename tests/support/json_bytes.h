// The bytes a report string was written from. The writers give each byte
// from 0x80 as one \u0080-\u00FF escape, which a JSON parser reads back as
// the UTF-8 of that code point; this turns those code points back into the
// single bytes, so a test compares a name with what it wrote.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace corveld::testing {

std::string json_bytes(const nlohmann::json& value);

}  // namespace corveld::testing
