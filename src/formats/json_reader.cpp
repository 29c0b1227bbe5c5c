#include "formats/json_reader.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace corveld::json {

namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";
// The top value is depth 0, so values at depth 64 still parse and one at depth 65 is refused.
constexpr int kMaxDepth = 64;

// The range picks 1 to 4 bytes; e.g. 0x20AC gives 0xE2 0x82 0xAC.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<Value> document() {
    Value value;
    if (!read_value(value, 0)) return std::nullopt;
    skip_blanks();
    // Anything but blanks after the value, such as a second value, fails the whole text.
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool read_value(Value& value, int depth) {
    if (depth > kMaxDepth) return false;
    skip_blanks();
    if (at_ >= text_.size()) return false;
    // The first character picks the kind; anything else, such as a stray ']', goes to read_number,
    // which fails when it consumes nothing.
    switch (text_[at_]) {
      case '{':
        return read_object(value, depth);
      case '[':
        return read_array(value, depth);
      case '"':
        value.kind = Value::Kind::kString;
        return read_string(value.text);
      case 't':
        value.kind = Value::Kind::kBool;
        value.boolean = true;
        return take_word("true");
      case 'f':
        value.kind = Value::Kind::kBool;
        return take_word("false");
      case 'n':
        return take_word("null");
      default:
        return read_number(value);
    }
  }

  bool read_object(Value& value, int depth) {
    value.kind = Value::Kind::kObject;
    ++at_;
    if (take('}')) return true;
    do {
      skip_blanks();
      std::string key;
      // The quote is checked here because read_string steps over its first character without
      // looking at it.
      if (at_ >= text_.size() || text_[at_] != '"' || !read_string(key) || !take(':')) {
        return false;
      }
      Value member;
      if (!read_value(member, depth + 1)) return false;
      value.members.push_back(Value::Member{std::move(key), std::move(member)});
    } while (take(','));
    return take('}');
  }

  bool read_array(Value& value, int depth) {
    value.kind = Value::Kind::kArray;
    ++at_;
    // An item after a comma must exist: in [1,] read_value meets ']' and fails.
    if (take(']')) return true;
    do {
      Value item;
      if (!read_value(item, depth + 1)) return false;
      value.items.push_back(std::move(item));
    } while (take(','));
    return take(']');
  }

  bool read_hex4(std::uint32_t& code) {
    if (text_.size() - at_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      // OR-ing 0x20 folds 'A' to 'F' to lower case and leaves digits unchanged, so 'C' and 'c'
      // both give 12.
      const std::size_t digit = kHexDigits.find(static_cast<char>(text_[at_] | 0x20));
      if (digit == std::string_view::npos) return false;
      code = code * 16 + static_cast<std::uint32_t>(digit);
      ++at_;
    }
    return true;
  }

  // The byte that a one-letter escape stands for; 0 for no such escape.
  static char unescaped(char escaped) {
    switch (escaped) {
      case '"':
      case '\\':
      case '/':
        return escaped;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return '\0';
    }
  }

  // \uXXXX, a surrogate pair taken whole.
  bool read_unicode_escape(std::string& out) {
    std::uint32_t code = 0;
    if (!read_hex4(code)) return false;
    // A high surrogate needs a low one straight after; D83D then DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (code >= 0xD800 && code < 0xDC00) {
      std::uint32_t low = 0;
      if (!take_word("\\u") || !read_hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    // The bytes that append_string escaped come back as they were.
    if (code <= 0xFF) {
      out += static_cast<char>(code);
    } else {
      append_utf8(out, code);
    }
    return true;
  }

  bool read_string(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Raw bytes below 0x20, such as a literal newline, must arrive escaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        if (!read_unicode_escape(out)) return false;
      } else if (const char plain = unescaped(escaped); plain != '\0') {
        out += plain;
      } else {
        return false;
      }
    }
    return false;
  }

  bool read_number(Value& value) {
    value.kind = Value::Kind::kNumber;
    const std::size_t start = at_;
    // Takes the longest run of number characters, then from_chars must consume all of it, so a run
    // such as 1-2 fails.
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos) {
      ++at_;
    }
    if (at_ == start) return false;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_,
                                              value.number, std::chars_format::general);
    return error == std::errc() && end == text_.data() + at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// A linear search in document order: when a key repeats, the first member wins.
const Value* Value::find(std::string_view key) const {
  for (const Member& member : members) {
    if (member.name == key) return &member.value;
  }
  return nullptr;
}

std::optional<Value> parse(std::string_view text) {
  return Reader(text).document();
}

}  // namespace corveld::json
