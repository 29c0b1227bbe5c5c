// A small reader of one JSON value per line (an earlier report).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corveld::json {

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
