/*
 * Writes JSON text straight into a caller's string. append_string quotes and escapes arbitrary
 * bytes. Writer keeps depth_, a bit per depth in hasItems_ that marks a container already holding
 * an entry, and afterKey_, so that a value right after its key gets no comma or line break. Every
 * value passes through before_value, and on_lines picks compact or indented layout.
 */
#include "formats/json_writer.h"

#include <array>
#include <cassert>
#include <charconv>

namespace corveld::json {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

// Bytes that stand in a JSON string as they are.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  // Plain means 0x20 to 0x7E except quote and backslash; control bytes, DEL and every byte from
  // 0x80 get escaped.
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// Appends the pieces in one step: a record's many short pieces cost one
// capacity check each instead of one per character.
void append_quoted(std::string& out, std::string_view text, std::string_view after) {
  const std::size_t at = out.size();
  out.resize(at + text.size() + 2 + after.size());
  char* to = out.data() + at;
  *to++ = '"';
  text.copy(to, text.size());
  to += text.size();
  *to++ = '"';
  after.copy(to, after.size());
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
  // Names need no escape: they go in whole.
  if (run == text.size()) {
    append_quoted(out, text, {});
    return;
  }
  out += '"';
  while (!text.empty()) {
    run = 0;
    while (run < text.size() && kPlain[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data(), run);
    if (run == text.size()) break;
    const auto c = static_cast<unsigned char>(text[run]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    }
    text.remove_prefix(run + 1);
  }
  out += '"';
}

void Writer::new_line() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(depth_) * static_cast<std::size_t>(indent_), ' ');
}

void Writer::before_value() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ == 0) return;
  // The first entry of a container sets its depth's bit, and every later entry gets a comma first;
  // the top value, at depth 0, gets neither.
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  if ((hasItems_ & bit) != 0) out_ += ',';
  hasItems_ |= bit;
  if (on_lines()) new_line();
}

void Writer::open(char bracket) {
  before_value();
  assert(depth_ < kMaxDepth);
  out_ += bracket;
  ++depth_;
  // A new container starts empty, clearing what an earlier sibling at this depth left.
  hasItems_ &= ~(std::uint64_t{1} << depth_);
}

void Writer::close(char bracket) {
  assert(depth_ > 0 && !afterKey_);
  // Layout is judged at the inner depth: with indent 2, a non-empty depth-1 object closes with '}'
  // on a new unindented line, and an empty one as {}.
  const bool had = (hasItems_ & (std::uint64_t{1} << depth_)) != 0;
  const bool lines = on_lines();
  --depth_;
  if (lines && had) new_line();
  out_ += bracket;
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::begin_array() {
  open('[');
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

PreparedKey::PreparedKey(std::string_view name) {
  append_quoted(quoted_, name, ":");
}

Writer& Writer::key(const PreparedKey& name) {
  before_value();
  out_ += name.quoted_;
  if (on_lines()) out_ += ' ';
  afterKey_ = true;
  return *this;
}

// Member names are the formats' own, plain ASCII: they go in as they are.
Writer& Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name, on_lines() ? ": " : ":");
  afterKey_ = true;
  return *this;
}

Writer& Writer::value(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

Writer& Writer::value(long long number) {
  before_value();
  // 24 bytes hold any long long, 20 characters at most with the sign.
  std::array<char, 24> digits{};
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  return *this;
}

Writer& Writer::value(bool truth) {
  before_value();
  out_ += truth ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::string_or_null(std::string_view text) {
  // An empty text never appears as "", only as null.
  return text.empty() ? null() : value(text);
}

}  // namespace corveld::json
