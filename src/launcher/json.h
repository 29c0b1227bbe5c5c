// JSON as the machine reports need it: strings written so that any bytes give
// valid UTF-8, and a small reader for one value per line (an earlier report).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corveld::json {

// Appends text as a JSON string, quotes included. Printable ASCII stands as
// it is; quotes, backslashes and control characters are escaped, and every
// byte outside ASCII becomes \u0080 to \u00ff, one escape per byte, so that
// the line is valid UTF-8 whatever the bytes (Guardian names are ASCII).
void append_string(std::string& out, std::string_view text);

struct Value {
  struct Member;
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's bytes; \u0000 to \u00ff give the single byte back
  std::vector<Value> items;
  std::vector<Member> members;

  bool is(Kind k) const { return kind == k; }
  // The member of an object, or nullptr.
  const Value* find(std::string_view key) const;
};

struct Value::Member {
  std::string name;
  Value value;
};

// The one JSON value that text holds (blanks around it allowed), or nothing
// when text is not exactly one value. Nesting deeper than 64 levels is
// refused.
std::optional<Value> parse(std::string_view text);

}  // namespace corveld::json
