#include "guardian/names.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "util/ascii.h"

namespace guardian::names {

using ascii::is_alnum;
using ascii::is_digit;
using ascii::is_letter;
using ascii::upper;

namespace {

// What each byte can be in a name: a test per byte by table, as every name
// the layer handles goes through here.
enum ByteClass : unsigned char {
  kLetter = 1,
  kDigit = 2,
  kTemplate = 4,     // the wildcard and class bytes: * ? ' ~ - + { }
  kPunctuation = 8,  // the other bytes of a name: dot, #, $ and backslash
  kLower = 16,       // with kLetter: a lower-case letter
};

constexpr std::array<unsigned char, 256> kByteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLetter | kLower;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kDigit;
  for (char c : std::string_view("*?'~-+{}")) {
    classes[static_cast<unsigned char>(c)] = kTemplate;
  }
  for (char c : std::string_view(".#$\\")) classes[static_cast<unsigned char>(c)] = kPunctuation;
  return classes;
}();

constexpr unsigned char class_of(char c) {
  return kByteClasses[static_cast<unsigned char>(c)];
}

bool is_template_byte(char c) {
  return class_of(c) == kTemplate;
}

bool in_group_byte(char c) {
  return c > ' ' && c < 0x7F && c != ',';
}

bool has_template_bytes(std::string_view body) {
  for (char c : body) {
    if (is_template_byte(c)) return true;
  }
  return false;
}

// A pattern part: letters, digits, #, the wildcard and class bytes, and groups
// in braces (a group left open runs to the end of the part).
bool valid_pattern_body(std::string_view body) {
  bool inGroup = false;
  for (char c : body) {
    if (inGroup) {
      if (!in_group_byte(c)) return false;
      if (c == '}') inGroup = false;
    } else if (c == '{') {
      inGroup = true;
    } else if (!is_alnum(c) && c != '#' && !is_template_byte(c)) {
      return false;
    }
  }
  return true;
}

// Checks one part at its slot. A #ID is allowed only at the subvolume level of
// a name without file ID.
bool valid_at(std::string_view part, int s, Syntax syntax, bool tempAllowed, bool& isPattern) {
  std::string_view body = part;
  if (s == slot(kLevelNode) || s == slot(kLevelVolume)) {
    char lead = s == slot(kLevelNode) ? '\\' : '$';
    if (body.empty() || body[0] != lead) return false;
    body.remove_prefix(1);
  }
  if (body.empty()) return false;
  if (syntax == Syntax::kPattern && has_template_bytes(body)) {
    isPattern = true;
    return valid_pattern_body(body);
  }
  switch (s) {
    case slot(kLevelNode):
      return valid_node(part);
    case slot(kLevelVolume):
      return valid_volume(part);
    case slot(kLevelSubvolume):
      return valid_part(part) || (tempAllowed && valid_temporary(part));
    default:
      return valid_part(part);
  }
}

}  // namespace

bool valid_body(std::string_view body, std::size_t max) {
  if (body.empty() || body.size() > max || (class_of(body[0]) & kLetter) == 0) return false;
  // Every byte is looked at (a body has at most 8): no branch per byte.
  bool valid = true;
  for (char c : body) valid &= (class_of(c) & (kLetter | kDigit)) != 0;
  return valid;
}

bool valid_node(std::string_view part) {
  return part.size() >= 2 && part[0] == '\\' && valid_body(part.substr(1), kNodeMax - 1);
}

bool valid_volume(std::string_view part) {
  return part.size() >= 2 && part[0] == '$' && valid_body(part.substr(1), kVolumeMax - 1);
}

bool valid_part(std::string_view part) {
  return valid_body(part, kPartMax);
}

bool valid_temporary(std::string_view part) {
  if (part.size() < 5 || part.size() > 8 || part[0] != '#') return false;
  return std::all_of(part.begin() + 1, part.end(), is_digit);
}

namespace {

// Makes the parts of a name parsed from one text view the same bytes of a
// copy of it.
void move_parts(ParsedName& name, std::string_view from, std::string_view to) {
  for (std::string_view& part : name.parts) {
    if (part.empty()) continue;
    part = std::string_view(to.data() + (part.data() - from.data()), part.size());
  }
}

// The last few names parsed, and what came of them: a name the program works
// on is parsed by one procedure after another (scanned, decomposed, opened),
// and parsing it again costs far more than a comparison.
class ParseMemo {
 public:
  // The result for text, when it is known; name's parts then view text.
  std::optional<INT> find(std::string_view text, Syntax syntax, ParsedName& name) const {
    // The most recent first: a name is mostly asked about by one procedure
    // after another.
    for (std::size_t i = 1; i <= entries_.size(); ++i) {
      const Entry& entry = entries_[(next_ + entries_.size() - i) % entries_.size()];
      if (entry.text.size() != text.size() || (!entry.anySyntax && entry.syntax != syntax) ||
          entry.text != text) {
        continue;
      }
      name = entry.name;
      move_parts(name, entry.text, text);
      return entry.error;
    }
    return std::nullopt;
  }

  // anySyntax: the text holds no byte that a pattern reads otherwise.
  void add(std::string_view text, Syntax syntax, bool anySyntax, INT error,
           const ParsedName& name) {
    if (text.size() > kLongest) return;
    Entry& entry = entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    entry.text.assign(text);
    entry.syntax = syntax;
    entry.anySyntax = anySyntax;
    entry.error = error;
    entry.name = name;
    move_parts(entry.name, text, entry.text);
  }

 private:
  static constexpr std::size_t kLongest = 64;
  struct Entry {
    std::string text;
    Syntax syntax = Syntax::kPlain;
    bool anySyntax = false;
    INT error = err::kOk;
    ParsedName name;
  };
  std::array<Entry, 4> entries_{};
  std::size_t next_ = 0;
};

thread_local ParseMemo memo;

// The classes of all bytes of text, or-ed.
unsigned char classes_in(std::string_view text) {
  unsigned char classes = 0;
  for (char c : text) classes |= class_of(c);
  return classes;
}

INT parse_text(std::string_view text, Syntax syntax, ParsedName& name);

}  // namespace

INT parse(std::string_view text, Syntax syntax, ParsedName& name) {
  if (std::optional<INT> known = memo.find(text, syntax, name)) return *known;
  // A text without template bytes parses alike in both syntaxes, and its
  // parts need no look for them.
  const unsigned char classes = classes_in(text);
  const bool alike = (classes & kTemplate) == 0;
  const INT error = parse_text(text, alike ? Syntax::kPlain : syntax, name);
  name.lowerCase = (classes & kLower) != 0;
  memo.add(text, syntax, alike, error, name);
  return error;
}

bool known_name(std::string_view text, Syntax syntax, ParsedName& name) {
  const std::optional<INT> known = memo.find(text, syntax, name);
  return known == err::kOk && !name.pattern;
}

void remember_parsed(std::string_view text, const ParsedName& name) {
  memo.add(text, Syntax::kPlain, true, err::kOk, name);
}

namespace {

// Splits text into at most kLevels pieces at the dots outside groups (a group
// in braces is one only in a pattern); false when there are more.
bool split(std::string_view text, Syntax syntax, std::array<std::string_view, kLevels>& pieces,
           int& count) {
  count = 0;
  if (syntax == Syntax::kPlain || text.find('{') == std::string_view::npos) {
    // No group: the dots are found as fast as the library finds a byte.
    for (;;) {
      const std::size_t dot = text.find('.');
      if (count == kLevels) return false;
      pieces[static_cast<std::size_t>(count++)] = text.substr(0, dot);
      if (dot == std::string_view::npos) return true;
      text.remove_prefix(dot + 1);
    }
  }
  std::size_t start = 0;
  bool inGroup = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      const char c = text[i];
      if (inGroup) {
        if (c == '}') inGroup = false;
        continue;
      }
      if (c == '{') {
        inGroup = true;
        continue;
      }
      if (c != '.') continue;
    }
    if (count == kLevels) return false;
    pieces[static_cast<std::size_t>(count++)] = text.substr(start, i - start);
    start = i + 1;
  }
  return true;
}

INT parse_text(std::string_view text, Syntax syntax, ParsedName& name) {
  name = ParsedName{};
  std::array<std::string_view, kLevels> pieces{};
  int count = 0;
  if (!split(text, syntax, pieces, count)) return err::kInvalidName;
  for (int i = 0; i < count; ++i) {
    if (pieces[static_cast<std::size_t>(i)].empty()) return err::kInvalidName;
  }

  // Assign levels: \NODE and $VOL are recognised by their lead byte and fill
  // from the left; without a volume the remaining parts are subvolume and file
  // ID from the right (a lone #ID is a temporary file at the subvolume level).
  int next = 0;
  auto put = [&name](int s, std::string_view part) {
    name.parts[static_cast<std::size_t>(s)] = part;
  };
  if (pieces[0][0] == '\\') put(slot(kLevelNode), pieces[static_cast<std::size_t>(next++)]);
  int remaining = count - next;
  if (remaining > 0 && pieces[static_cast<std::size_t>(next)][0] == '$') {
    if (remaining > 3) return err::kInvalidName;
    for (int s = slot(kLevelVolume); next < count; ++s)
      put(s, pieces[static_cast<std::size_t>(next++)]);
  } else if (remaining == 2) {
    put(slot(kLevelSubvolume), pieces[static_cast<std::size_t>(next)]);
    put(slot(kLevelFileId), pieces[static_cast<std::size_t>(next) + 1]);
  } else if (remaining == 1) {
    std::string_view only = pieces[static_cast<std::size_t>(next)];
    put(only[0] == '#' ? slot(kLevelSubvolume) : slot(kLevelFileId), only);
  } else if (remaining > 2) {
    return err::kInvalidName;
  }

  bool tempAllowed = !name.has(slot(kLevelFileId));
  for (int s = 0; s < kLevels; ++s) {
    if (!name.has(s)) continue;
    if (name.first < 0) name.first = s;
    name.last = s;
    if (!valid_at(name.part(s), s, syntax, tempAllowed, name.pattern)) return err::kInvalidName;
  }
  name.temporary =
      tempAllowed && name.has(slot(kLevelSubvolume)) && name.part(slot(kLevelSubvolume))[0] == '#';
  return err::kOk;
}

}  // namespace

namespace {

// A resolved, upper-cased name is parsed next by whoever asked for it (the
// library name that an inspector resolves is shown and looked up): its
// parse is known from the parse of the partial name, as long as every part
// that the defaults gave is valid at its level. parsed then views resolved.
bool parse_of_resolved(const ParsedName& name, const std::array<bool, kLevels>& filled,
                       std::string_view resolved, ParsedName& parsed) {
  parsed = name;
  std::size_t offset = 0;
  for (int s = 0; s < kLevels; ++s) {
    const std::string_view part = name.part(s);
    if (part.empty()) continue;
    if (filled[static_cast<std::size_t>(s)]) {
      const bool valid = s == slot(kLevelNode)     ? valid_node(part)
                         : s == slot(kLevelVolume) ? valid_volume(part)
                                                   : valid_part(part);
      if (!valid) return false;
    }
    parsed.parts[static_cast<std::size_t>(s)] = resolved.substr(offset, part.size());
    offset += part.size() + 1;
  }
  parsed.first = slot(kLevelNode);
  parsed.lowerCase = false;
  return true;
}

// What resolving a text gave, and what its result parses to when that is
// known (parsed views text).
struct Resolution {
  INT error = err::kOk;
  std::string text;
  bool pattern = false;  // a search's pattern, resolved once: not worth keeping
  bool parseKnown = false;
  bool anySyntax = false;  // the result reads alike in both syntaxes
  ParsedName parsed;
};

// The resolutions made with the current defaults, by the text resolved: a
// run resolves the library name of every program it inspects, and a few
// hundred names stand for thousands of programs. Resolving depends on
// nothing but the text, the syntax, the upshift and the defaults; other
// defaults than those of the entries forget them all.
class ResolveMemo {
 public:
  const Resolution* find(std::string_view text, const Defaults& defaults, Syntax syntax,
                         bool upshift) {
    if (defaults.node != node_ || defaults.volume != volume_ || defaults.subvolume != subvolume_) {
      forget(defaults);
      return nullptr;
    }
    const Table& table = tables_[index(syntax, upshift)];
    const auto known = table.find(text);
    return known == table.end() ? nullptr : &known->second;
  }

  // Keeps what text resolved to (find has just missed it, with these
  // defaults); result's parsed views result.text, the kept one its copy.
  void add(std::string_view text, Syntax syntax, bool upshift, const Resolution& result) {
    if (text.size() > kLongest || result.pattern) return;
    if (++count_ > kMostKept) {
      for (Table& table : tables_) table.clear();
      count_ = 1;
    }
    Resolution& kept =
        tables_[index(syntax, upshift)].insert_or_assign(std::string(text), result).first->second;
    if (kept.parseKnown) move_parts(kept.parsed, result.text, kept.text);
  }

 private:
  static constexpr std::size_t kLongest = 64;
  static constexpr std::size_t kMostKept = 4096;  // then forgotten and learnt anew
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Table = std::unordered_map<std::string, Resolution, Hash, std::equal_to<>>;

  static std::size_t index(Syntax syntax, bool upshift) {
    return (syntax == Syntax::kPattern ? 2U : 0U) + (upshift ? 1U : 0U);
  }

  void forget(const Defaults& defaults) {
    for (Table& table : tables_) table.clear();
    count_ = 0;
    node_.assign(defaults.node);
    volume_.assign(defaults.volume);
    subvolume_.assign(defaults.subvolume);
  }

  std::string node_;
  std::string volume_;
  std::string subvolume_;
  std::array<Table, 4> tables_;
  std::size_t count_ = 0;
};

thread_local ResolveMemo resolutions;

void join_into(const ParsedName& name, std::string& out) {
  out.clear();
  for (int s = 0; s < kLevels; ++s) {
    if (!name.has(s)) continue;
    if (!out.empty()) out += '.';
    out += name.part(s);
  }
}

}  // namespace

std::string join(const ParsedName& name) {
  std::string out;
  join_into(name, out);
  return out;
}

namespace {

// Resolves text anew (into resolution.text, kept in the memo).
void resolve_fresh(std::string_view text, const Defaults& defaults, Syntax syntax, bool upshift,
                   Resolution& resolution) {
  ParsedName name;
  resolution.error = parse(text, syntax, name);
  if (resolution.error != err::kOk) return;
  std::array<bool, kLevels> filled{};  // the parts that the defaults gave
  auto fill = [&name, &filled](int s, std::string_view part) {
    name.parts[static_cast<std::size_t>(s)] = part;
    filled[static_cast<std::size_t>(s)] = true;
  };
  if (!name.has(slot(kLevelNode))) fill(slot(kLevelNode), defaults.node);
  // Subvolume and file ID given without a volume: the defaults fill the gap.
  bool fromRight = !name.has(slot(kLevelVolume)) && name.last >= slot(kLevelSubvolume);
  if (fromRight) {
    fill(slot(kLevelVolume), defaults.volume);
    if (!name.has(slot(kLevelSubvolume))) fill(slot(kLevelSubvolume), defaults.subvolume);
  }
  join_into(name, resolution.text);
  resolution.pattern = name.pattern;
  if (!upshift) return;
  for (char& c : resolution.text) c = upper(c);
  resolution.parseKnown = parse_of_resolved(name, filled, resolution.text, resolution.parsed);
  // A plain name holds no template bytes; a pattern that holds none reads
  // alike in both syntaxes.
  resolution.anySyntax = syntax == Syntax::kPlain || !name.pattern;
}

// Gives a resolution to the caller; the parse of its result is known next.
INT deliver(const Resolution& resolution, Syntax syntax, std::string& result) {
  if (resolution.error != err::kOk) return resolution.error;
  if (resolution.parseKnown) {
    memo.add(resolution.text, syntax, resolution.anySyntax, err::kOk, resolution.parsed);
  }
  result.assign(resolution.text);
  return err::kOk;
}

}  // namespace

INT resolve(std::string_view text, const Defaults& defaults, Syntax syntax, bool upshift,
            std::string& result) {
  if (const Resolution* known = resolutions.find(text, defaults, syntax, upshift)) {
    return deliver(*known, syntax, result);
  }
  Resolution fresh;
  resolve_fresh(text, defaults, syntax, upshift, fresh);
  // Kept before result is written: text may lie in it.
  resolutions.add(text, syntax, upshift, fresh);
  return deliver(fresh, syntax, result);
}

bool parse_complete(std::string_view name, ParsedName& parsed) {
  return parse(name, Syntax::kPlain, parsed) == err::kOk && parsed.has(slot(kLevelNode)) &&
         parsed.has(slot(kLevelVolume)) && !parsed.lowerCase;
}

INT resolve_plain(std::string_view name, const Defaults& defaults, ParsedName& parsed,
                  std::string& storage) {
  // A name that is complete and upper case already (every name a search
  // delivers) resolves to itself: it is parsed once, and its parts are moved
  // over to the copy in storage.
  ParsedName given;
  if (parse_complete(name, given)) {
    storage.assign(name);
    parsed = given;
    move_parts(parsed, name, storage);
    return err::kOk;
  }
  if (INT error = resolve(name, defaults, Syntax::kPlain, true, storage); error != err::kOk) {
    return error;
  }
  return parse(storage, Syntax::kPlain, parsed);
}

std::string key_of(std::string_view part, int s) {
  const bool lead = s == slot(kLevelNode) || s == slot(kLevelVolume);
  return upper(lead && !part.empty() ? part.substr(1) : part);
}

std::size_t name_span(std::string_view text, Syntax syntax) {
  // The bytes of a plain name first, in a loop of their own: most texts hold
  // nothing else.
  std::size_t i = 0;
  while (i < text.size() && (class_of(text[i]) & (kLetter | kDigit | kPunctuation)) != 0) ++i;
  if (i == text.size() || syntax != Syntax::kPattern) return i;
  bool inGroup = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (inGroup) {
      if (!in_group_byte(c)) break;
      if (c == '}') inGroup = false;
      continue;
    }
    const unsigned char byteClass = class_of(c);
    if ((byteClass & (kLetter | kDigit | kPunctuation)) != 0) continue;
    if (c == '{') {
      inGroup = true;
      continue;
    }
    if (!is_template_byte(c)) break;
  }
  return i;
}

bool match_part(std::string_view pattern, std::string_view name) {
  if (pattern == "*") return true;  // the most common pattern of all
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || upper(pattern[p]) == upper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace guardian::names
