// Guardian file names inside the layer: splitting a name or pattern into its
// parts by level, checking each part, completing partial names.
//
// A name has up to four parts, by level: node (\NODE), volume ($VOL),
// subvolume and file ID. A two-part temporary file name ($VOL.#1234) has its
// #ID at the subvolume level. Patterns may hold * and ? and the bytes of the
// extended templates (' ~ - + and groups in braces, whose content, dots
// included, belongs to the part that holds the group).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "guardian/guardian.h"

namespace guardian::names {

constexpr std::size_t kNodeMax = 8;    // backslash, letter, 6 more
constexpr std::size_t kVolumeMax = 8;  // dollar, letter, 6 more
constexpr std::size_t kPartMax = 8;    // subvolume or file ID
constexpr int kLevels = 4;             // node, volume, subvolume, file ID

// Index of a level (-1..2) in ParsedName::parts.
constexpr int slot(INT level) {
  return level + 1;
}

struct ParsedName {
  // The parts by slot (node, volume, subvolume, file ID), views into the parsed
  // text with their leading \ or $; empty when the name lacks that part.
  std::array<std::string_view, kLevels> parts{};
  int first = -1;          // slot of the first part present
  int last = -1;           // slot of the last part present
  bool pattern = false;    // some part holds wildcard or template bytes
  bool temporary = false;  // the subvolume-level part is a #ID
  bool lowerCase = false;  // the parsed text holds a lower-case letter

  bool has(int s) const { return !parts[static_cast<std::size_t>(s)].empty(); }
  std::string_view part(int s) const { return parts[static_cast<std::size_t>(s)]; }
};

enum class Syntax { kPlain, kPattern };

// Splits text into parts and checks every part at its level. 0 or 13.
INT parse(std::string_view text, Syntax syntax, ParsedName& name);

// The defaults that complete a partial name.
struct Defaults {
  std::string_view node;       // "\SYS1"
  std::string_view volume;     // "$SYSTEM"
  std::string_view subvolume;  // "SYSTEM"
};

// Completes a partial name to one that begins with its node part. Parts taken
// from the defaults are as given there; upshift upper-cases the whole result.
// 0 or 13 (no disk is looked at).
INT resolve(std::string_view text, const Defaults& defaults, Syntax syntax, bool upshift,
            std::string& result);

// Joins the parts of a parsed name with dots.
std::string join(const ParsedName& name);

// Whether text is known, from a recent parse, to be one valid name (not a
// pattern) from its first byte to its last; name then holds its parts.
bool known_name(std::string_view text, Syntax syntax, ParsedName& name);

// Notes what parsing text gives, for a text whose parts are known to be
// valid, upper case and free of template bytes (a name that a search built
// from its listings): the next parse of the same text finds it.
void remember_parsed(std::string_view text, const ParsedName& name);

// Whether a name (not a pattern) is complete and upper case already (every
// name a search delivers): it then resolves to itself, and parsed views it.
bool parse_complete(std::string_view name, ParsedName& parsed);

// Resolves a name (not a pattern) for a procedure that takes one: the
// defaults fill in, upper case; parsed holds views into storage. 0 or 13.
INT resolve_plain(std::string_view name, const Defaults& defaults, ParsedName& parsed,
                  std::string& storage);

// The key under which a part is listed in the image: upper case, without the
// \ or $ that leads a node or volume part (s is the part's slot).
std::string key_of(std::string_view part, int s);

// A letter and then letters or digits, at most max bytes: the body of every
// name part but a temporary file ID.
bool valid_body(std::string_view body, std::size_t max);

// Checks of single parts (without patterns).
bool valid_node(std::string_view part);       // with its backslash
bool valid_volume(std::string_view part);     // with its dollar
bool valid_part(std::string_view part);       // subvolume or file ID
bool valid_temporary(std::string_view part);  // #1234

// The count of leading bytes of text that can belong to one name (patterns
// when syntax is kPattern); groups in braces are taken whole.
std::size_t name_span(std::string_view text, Syntax syntax);

// Matches a name part against a pattern part: * any run, ? one byte, other
// bytes equal regardless of case.
bool match_part(std::string_view pattern, std::string_view name);

}  // namespace guardian::names
