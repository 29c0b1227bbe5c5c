/*
 * Parses the text of a system.conf into a SystemIdentity. parse_system_conf takes the text one
 * line at a time and drops "#" comments and surrounding blanks. It splits each line at its first
 * "=", lower-cases the key and finds it in kKeys, whose apply function checks the value and stores
 * it in the result's identity. The first problem ends the parse, and the error names the path,
 * line number, reason and line. After every line has parsed, check_remotes compares the remotes
 * with the local node's name and number, which may come before or after them in the file.
 */
#include "guardian/system_conf.h"

#include <algorithm>
#include <array>

#include "guardian/names.h"
#include "util/ascii.h"
#include "util/printable.h"

namespace guardian {

namespace {

// Strips spaces, tabs and carriage returns at both ends; an empty or all-blank text gives an empty
// view. For " ab \t", begin is 1 and end is 2, giving "ab".
std::string_view trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Takes one to three decimal digits with no sign or blank, so "007" gives 7 while "255" or "1000"
// give nothing; the length check also keeps value far from overflow.
std::optional<int> node_number(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!ascii::is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 254) return std::nullopt;
  return value;
}

// The caller has already checked that both characters are digits; for "H06.25" with at 4 this
// gives 25.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// What each key does with its value: the message when the value is wrong, or
// an empty one.
std::string_view apply_node(std::string_view value, SystemIdentity& identity) {
  // The name is stored upper-cased, as remote names are, so the comparisons in check_remotes
  // ignore case.
  if (!names::valid_node(value)) {
    return "invalid node name (a backslash, a letter, up to 6 letters or digits)";
  }
  identity.node = ascii::upper(value);
  return {};
}

std::string_view apply_number(std::string_view value, SystemIdentity& identity) {
  const std::optional<int> number = node_number(value);
  if (!number) return "invalid node number (0-254)";
  identity.number = *number;
  return {};
}

std::string_view apply_os(std::string_view value, SystemIdentity& identity) {
  // The whole value is stored upper-cased, so "h06.25" becomes "H06.25", which version() parses
  // again.
  if (!parse_os_version(value)) return "invalid os version (a letter and NN.NN, such as H06.25)";
  identity.os = ascii::upper(value);
  return {};
}

std::string_view apply_default(std::string_view value, SystemIdentity& identity) {
  const std::optional<std::string> volume = parse_default_volume(value);
  if (!volume) return "invalid default volume and subvolume ($VOL.SUBVOL)";
  identity.defaultVolume = *volume;
  return {};
}

std::string_view apply_remote(std::string_view value, SystemIdentity& identity) {
  // The value splits at its first blank or tab: "\prod 17" gives the name "\prod" and, after
  // trimming, the number 17; with no blank the number stays empty and the line is refused.
  const std::size_t blank = value.find_first_of(" \t");
  const std::string_view name = value.substr(0, blank);
  const std::optional<int> number =
      blank == std::string_view::npos ? std::nullopt : node_number(trim(value.substr(blank)));
  if (!names::valid_node(name) || !number) {
    return "invalid remote node (a node name and its number 0-254, such as \\PROD 17)";
  }
  const std::string upperName = ascii::upper(name);
  // Only remotes from earlier lines are compared here; the local node's name and number may still
  // come later, so those clashes wait for check_remotes.
  for (const auto& [other, otherNumber] : identity.remotes) {
    if (other == upperName) return "remote node given twice";
    if (otherNumber == *number) return "node number already in use";
  }
  identity.remotes.emplace_back(upperName, *number);
  return {};
}

// Accepts bytes from space up to '~'; a tab, byte 0x7F, or any byte that is negative as a signed
// char fails.
bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c < 0x7F; });
}

std::string_view apply_manufacturer(std::string_view value, SystemIdentity& identity) {
  if (value.empty() || !printable_ascii(value)) {
    return "invalid manufacturer (a name of printable ASCII characters)";
  }
  identity.manufacturer = value;
  return {};
}

// An e-mail address (NAME@DOMAIN) or an http or https URL, without blanks.
bool contact_address(std::string_view value) {
  if (value.empty() || !printable_ascii(value) || value.find(' ') != std::string_view::npos) {
    return false;
  }
  for (const std::string_view scheme : {"https://", "http://"}) {
    if (ascii::equal_ignoring_case(value.substr(0, scheme.size()), scheme)) {
      return value.size() > scheme.size();
    }
  }
  const std::size_t at = value.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < value.size() &&
         value.find('@', at + 1) == std::string_view::npos &&
         value.find_first_of("/:") == std::string_view::npos;
}

std::string_view apply_manufacturer_contact(std::string_view value, SystemIdentity& identity) {
  if (!contact_address(value)) {
    return "invalid manufacturer contact (an e-mail address or an http or https URL, such as "
           "psirt@example.com)";
  }
  identity.manufacturerContact = value;
  return {};
}

// The parser looks a rule up by key, uses once together with its own seen flag, and calls apply
// with the trimmed value.
struct KeyRule {
  std::string_view key;
  bool once;  // may stand on one line only
  std::string_view (*apply)(std::string_view value, SystemIdentity& identity);
};

// Keys are matched against the line's lower-cased key, so each entry must stay lower case; an
// entry's index is also its slot in the parser's seen array.
constexpr std::array<KeyRule, 7> kKeys = {{
    {"node", true, apply_node},
    {"number", true, apply_number},
    {"os", true, apply_os},
    {"default", true, apply_default},
    {"remote", false, apply_remote},
    {"manufacturer", true, apply_manufacturer},
    {"manufacturer_contact", true, apply_manufacturer_contact},
}};

// number counts from 1; text views the caller's buffer, so a Line must not outlive that text.
struct Line {
  int number = 0;
  std::string_view text;  // without its line end
};

// For example "system.conf:4: unknown key: colour = red".
std::string message(std::string_view path, const Line& line, std::string_view what) {
  std::string out(path);
  out += ':';
  out += std::to_string(line.number);
  out += ": ";
  out += what;
  out += ": ";
  // The line is shown printable: a NUL byte must not seem to end it, nor an
  // escape sequence in it act on the terminal that shows the message.
  printable::append(out, line.text);
  return out;
}

// A remote may not share the local node's name or number, whichever line came
// first. remoteLines holds the line of each remote, in order.
std::string check_remotes(const SystemIdentity& identity, const std::vector<Line>& remoteLines,
                          std::string_view path) {
  // remoteLines[i] belongs to remotes[i], because the parser pushes a line only after apply_remote
  // has added its remote. The first clash is reported, with name checked before number; an empty
  // string means none.
  for (std::size_t i = 0; i < identity.remotes.size(); ++i) {
    const auto& [name, number] = identity.remotes[i];
    if (name == identity.node) {
      return message(path, remoteLines[i], "remote node has the local node's name");
    }
    if (number == identity.number) {
      return message(path, remoteLines[i], "node number already in use");
    }
  }
  return {};
}

}  // namespace

// An os string that does not parse gives a default OsVersion, H06.25.
OsVersion SystemIdentity::version() const {
  return parse_os_version(os).value_or(OsVersion{});
}

// The views point into defaultVolume, so they dangle once it changes or the identity goes.
// "$SYSTEM.SYSTEM" splits at its first dot into "$SYSTEM" and "SYSTEM".
SystemIdentity::DefaultParts SystemIdentity::default_parts() const {
  const std::string_view both = defaultVolume;
  const std::size_t dot = both.find('.');
  if (dot == std::string_view::npos) return DefaultParts{both, {}};
  return DefaultParts{both.substr(0, dot), both.substr(dot + 1)};
}

std::optional<OsVersion> parse_os_version(std::string_view text) {
  // Exactly six characters are needed, as letter, digit, digit, dot, digit, digit, so "H6.25" and
  // "H06.5" fail on size alone.
  if (text.size() != 6 || !ascii::is_letter(text[0]) || text[3] != '.') return std::nullopt;
  for (std::size_t i : {1U, 2U, 4U, 5U}) {
    if (!ascii::is_digit(text[i])) return std::nullopt;
  }
  return OsVersion{ascii::upper(text[0]), two_digits(text, 1), two_digits(text, 4)};
}

std::optional<std::string> parse_default_volume(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Everything after the first dot, including any further dots, goes to names::valid_part.
  if (!names::valid_volume(text.substr(0, dot)) || !names::valid_part(text.substr(dot + 1))) {
    return std::nullopt;
  }
  return ascii::upper(text);
}

ConfResult parse_system_conf(std::string_view text, std::string_view path) {
  ConfResult result;
  std::array<bool, kKeys.size()> seen{};
  std::vector<Line> remoteLines;
  Line line;
  // Each pass cuts one line off text; a last line without a newline is still read.
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    line.text = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    ++line.number;
    // Drops one trailing carriage return, so CRLF files read like LF ones.
    if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    // Everything from the first '#' onward is comment, even inside a value, so no value can hold
    // '#'. Skipped lines are still counted.
    const std::string_view content = trim(line.text.substr(0, line.text.find('#')));
    if (content.empty()) continue;
    // Only the first '=' splits, so a value may contain more '=' signs.
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      result.error = message(path, line, "expected key = value");
      return result;
    }
    const std::string key = ascii::lower(trim(content.substr(0, equals)));
    const std::string_view value = trim(content.substr(equals + 1));
    std::size_t rule = 0;
    while (rule < kKeys.size() && kKeys[rule].key != key) ++rule;
    if (rule == kKeys.size()) {
      result.error = message(path, line, "unknown key");
      return result;
    }
    // A second line with a once key fails here; repeated remote lines pass on to apply_remote.
    if (kKeys[rule].once && seen[rule]) {
      result.error = message(path, line, "key given twice");
      return result;
    }
    seen[rule] = true;
    if (const std::string_view wrong = kKeys[rule].apply(value, result.identity); !wrong.empty()) {
      result.error = message(path, line, wrong);
      return result;
    }
    // A remote's line is pushed only after its apply succeeded, which keeps remoteLines parallel
    // to identity.remotes.
    if (kKeys[rule].key == "remote") remoteLines.push_back(line);
  }
  // An empty string from check_remotes leaves the result free of errors.
  result.error = check_remotes(result.identity, remoteLines, path);
  return result;
}

}  // namespace guardian
