// JSON as the machine reports write it: one streaming writer that opens and
// closes objects and arrays itself and places the commas, compact or
// indented, appending to a string the caller owns and keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corveld::json {

// Appends text as a JSON string, quotes included. Printable ASCII stands as
// it is; quotes, backslashes and control characters are escaped, and every
// byte outside ASCII becomes \u0080 to \u00ff, one escape per byte, so that
// the output is valid UTF-8 whatever the bytes and reads back as the same
// bytes (Guardian names are ASCII).
void append_string(std::string& out, std::string_view text);

// A member name quoted once, for records that write it many times.
class PreparedKey {
 public:
  explicit PreparedKey(std::string_view name);

 private:
  friend class Writer;
  std::string quoted_;  // "name":
};

class Writer {
 public:
  // Writes to out, after what it holds. indent 0 writes compact JSON (one
  // line); more puts each member and item down to lineDepth levels deep on
  // a line of its own, and what is deeper compact on its line (a document of
  // many records stays short and diffs record by record).
  explicit Writer(std::string& out, int indent = 0, int lineDepth = kMaxDepth)
      : out_(out), indent_(indent), lineDepth_(lineDepth) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();

  // The name of the next member of an object: the format's own, plain
  // printable ASCII without quotes or backslashes, written as it is.
  Writer& key(std::string_view name);
  Writer& key(const PreparedKey& name);

  Writer& value(std::string_view text);
  Writer& value(const char* text) { return value(std::string_view(text)); }
  Writer& value(long long number);
  Writer& value(int number) { return value(static_cast<long long>(number)); }
  Writer& value(long number) { return value(static_cast<long long>(number)); }
  Writer& value(bool truth);
  Writer& null();
  // A string, or null for an empty one.
  Writer& string_or_null(std::string_view text);

  // key(name) and then the value.
  template <typename T>
  Writer& member(std::string_view name, const T& v) {
    return key(name).value(v);
  }

  // Nothing is open: the value written is whole.
  bool closed() const { return depth_ == 0; }

 private:
  static constexpr int kMaxDepth = 63;

  // Members and items at the present depth go on lines of their own.
  bool on_lines() const { return indent_ > 0 && depth_ <= lineDepth_; }

  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();

  std::string& out_;
  int indent_;
  int lineDepth_;
  int depth_ = 0;
  std::uint64_t hasItems_ = 0;  // bit d: the container at depth d holds something
  bool afterKey_ = false;
};

}  // namespace corveld::json
