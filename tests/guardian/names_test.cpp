// Name procedures: syntax, completion, parts, scanning, the internal form.
#include "guardian/names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guardian/guardian.h"
#include "tests/guardian/fixture.h"

namespace guardian::test {
namespace {

// The attached configuration names the local node \SYS1 as number 1 and a remote node \PROD as
// number 17. The node numbers in the network-form cases and the node-name tests below depend on
// these two pairs.
class NamesTest : public ImageTest {
 protected:
  void SetUp() override { attach("node = \\SYS1\nnumber = 1\nremote = \\PROD 17\n"); }
};

// One resolve case gives the input text, the options word or none, the error expected and the text
// expected; each failing case expects empty text.
struct ResolveCase {
  std::string_view input;
  std::optional<INT> options;
  INT error;
  std::string_view expected;
};

// Partial names are filled from the defaults \SYS1.$SYSTEM.SYSTEM, and only the levels the text
// lacks are filled: "sub.f" takes just node and volume and gives \SYS1.$SYSTEM.sub.f. Without
// options, the given text keeps its case. With options 1, the whole result is upshifted. Wildcards
// and the template bytes {..}, ~, ' and + pass through. A part holding a wildcard may run past
// nine bytes, while "ninechars", "$volume78" and "\node5678" are refused.
TEST_F(NamesTest, ResolveCompletesPartialNamesAndKeepsTemplateBytes) {
  const ResolveCase cases[] = {
      {"tacl", std::nullopt, 0, "\\SYS1.$SYSTEM.SYSTEM.tacl"},
      {"tacl", 1, 0, "\\SYS1.$SYSTEM.SYSTEM.TACL"},
      {"sub.f", std::nullopt, 0, "\\SYS1.$SYSTEM.sub.f"},
      {"$data.x", std::nullopt, 0, "\\SYS1.$data.x"},
      {"$data", 1, 0, "\\SYS1.$DATA"},
      {"$data.#1234", 1, 0, "\\SYS1.$DATA.#1234"},
      {"#1234", 1, 0, "\\SYS1.$SYSTEM.#1234"},
      {"\\prod.tacl", 1, 0, "\\PROD.$SYSTEM.SYSTEM.TACL"},
      {"\\prod.$a.b.c", std::nullopt, 0, "\\prod.$a.b.c"},
      {"$ZHOME", std::nullopt, 0, "\\SYS1.$ZHOME"},
      {"$*.*.*", std::nullopt, 0, "\\SYS1.$*.*.*"},
      {"\\*.$*.*.*", std::nullopt, 0, "\\*.$*.*.*"},
      {"*", 1, 0, "\\SYS1.$SYSTEM.SYSTEM.*"},
      {"$system.sys{nn}.*", 1, 0, "\\SYS1.$SYSTEM.SYS{NN}.*"},
      {"$system.{a..a}.{..*}", std::nullopt, 0, "\\SYS1.$system.{a..a}.{..*}"},
      {"$DATA{nn}.SUB.{..a}", std::nullopt, 0, "\\SYS1.$DATA{nn}.SUB.{..a}"},
      {"$SYSTEM.SYS~~.*", std::nullopt, 0, "\\SYS1.$SYSTEM.SYS~~.*"},
      {"$SYSTEM.'-.*", std::nullopt, 0, "\\SYS1.$SYSTEM.'-.*"},
      {"a+b", std::nullopt, 0, "\\SYS1.$SYSTEM.SYSTEM.a+b"},
      {"$a.verylongpatternpart*", std::nullopt, 0, "\\SYS1.$a.verylongpatternpart*"},
      {"", std::nullopt, 13, ""},
      {"tacl ", std::nullopt, 13, ""},
      {"a..b", std::nullopt, 13, ""},
      {"$a.b.", std::nullopt, 13, ""},
      {"a.b.c", std::nullopt, 13, ""},
      {"$a.b.c.d", std::nullopt, 13, ""},
      {"\\n.$a.b.c.d", std::nullopt, 13, ""},
      {"sub.#1234", std::nullopt, 13, ""},
      {"$a.#12", std::nullopt, 13, ""},
      {"$a.#1234.f", std::nullopt, 13, ""},
      {"ninechars", std::nullopt, 13, ""},
      {"$volume78", std::nullopt, 13, ""},
      {"\\node5678", std::nullopt, 13, ""},
      {"\\1abc.x", std::nullopt, 13, ""},
      {"1abc", std::nullopt, 13, ""},
      {"a_b", std::nullopt, 13, ""},
      {"$", std::nullopt, 13, ""},
      {"sub.$a", std::nullopt, 13, ""},
      {"t\xe4st", std::nullopt, 13, ""},
  };
  // Each input is resolved into a fresh buffer, so no case sees bytes left by the one before it.
  for (const ResolveCase& c : cases) {
    NameBuffer out;
    // The length is preset to 99, so the empty text that each failing case expects shows that the
    // call set the length itself rather than keeping what came in.
    out.length = 99;
    EXPECT_EQ(FILENAME_RESOLVE_(c.input, out.bytes, out.length, c.options), c.error) << c.input;
    EXPECT_EQ(out.text(), c.expected) << c.input;
  }
}

// The resolved name \SYS1.$data.sub.file is 20 bytes and cannot fit in 10. The incoming length of
// 5 is replaced by 0 on this error.
TEST_F(NamesTest, ResolveReportsABufferTooSmall) {
  std::array<char, 10> small{};
  INT length = 5;
  EXPECT_EQ(FILENAME_RESOLVE_("$data.sub.file", small, length), err::kBufferTooSmall);
  EXPECT_EQ(length, 0);
}

// The override replaces the default volume and subvolume. The filled-in parts come out upshifted
// even without options, while the given "tacl" keeps its case.
TEST_F(NamesTest, ResolveFillsFromTheVolumeOverride) {
  ASSERT_TRUE(attach_system(root(), "$work.mine").ok);
  NameBuffer out;
  ASSERT_EQ(FILENAME_RESOLVE_("tacl", out.bytes, out.length), 0);
  EXPECT_EQ(out.text(), "\\SYS1.$WORK.MINE.tacl");
}

// The layer remembers what it resolved; a change of the defaults changes
// what a partial name resolves to, each time, and leaves complete names as
// they were.
TEST_F(NamesTest, ResolveFollowsEveryChangeOfTheDefaults) {
  // Each step names the defaults to attach and what "tacl" and "sub.f" must resolve to under them.
  // "sub.f" takes only the volume from the defaults, so $work.mine gives \SYS1.$WORK.SUB.F.
  struct Step {
    std::string_view defaults;
    std::string_view tacl;
    std::string_view subFile;
  };
  // The third step returns to the first defaults, so a result kept from the first step would be
  // correct by chance only if nothing had been kept from the second step.
  const Step steps[] = {
      {"$work.mine", "\\SYS1.$WORK.MINE.TACL", "\\SYS1.$WORK.SUB.F"},
      {"$other.sub", "\\SYS1.$OTHER.SUB.TACL", "\\SYS1.$OTHER.SUB.F"},
      {"$work.mine", "\\SYS1.$WORK.MINE.TACL", "\\SYS1.$WORK.SUB.F"},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(attach_system(root(), std::string(step.defaults)).ok);
    for (int round = 0; round < 2; ++round) {  // the second from what was kept
      NameBuffer out;
      ASSERT_EQ(FILENAME_RESOLVE_("tacl", out.bytes, out.length, 1), 0);
      EXPECT_EQ(out.text(), step.tacl) << step.defaults;
      ASSERT_EQ(FILENAME_RESOLVE_("sub.f", out.bytes, out.length, 1), 0);
      EXPECT_EQ(out.text(), step.subFile) << step.defaults;
      // A complete name must come out the same under every set of defaults, apart from the upshift
      // that options 1 applies.
      ASSERT_EQ(FILENAME_RESOLVE_("\\prod.$a.b.c", out.bytes, out.length, 1), 0);
      EXPECT_EQ(out.text(), "\\PROD.$A.B.C") << step.defaults;
      // The length is preset to 7 so that the refusal is shown to clear it to 0 in both rounds,
      // including the round that follows a kept result.
      out.length = 7;
      EXPECT_EQ(FILENAME_RESOLVE_("1abc", out.bytes, out.length, 1), err::kInvalidName);
      EXPECT_EQ(out.length, 0);
    }
  }
}

// The layer remembers what a resolved name parses to; the name's parts, its
// scan and its look-up are the same as when its text is read afresh.
TEST_F(NamesTest, AResolvedNameReadsAsItsTextDoes) {
  // The lambda gathers everything a name reads as into one vector of strings. That covers its part
  // at each of the four levels, its scan count with options 3 and without, and its look-up error,
  // each with its error code. Any difference in any one of them then fails the comparison.
  auto reading = [](const std::string& name) {
    std::vector<std::string> out;
    for (INT level : {kLevelNode, kLevelVolume, kLevelSubvolume, kLevelFileId}) {
      NameBuffer piece;
      const INT error = FILENAME_DECOMPOSE_(name, piece.bytes, piece.length, level);
      out.push_back(std::to_string(error) + " " + piece.text());
    }
    for (std::optional<INT> options : {std::optional<INT>(3), std::optional<INT>()}) {
      INT count = -1;
      const INT error = FILENAME_SCAN_(name, count, options);
      out.push_back(std::to_string(error) + " " + std::to_string(count));
    }
    out.push_back(std::to_string(FILE_GETINFOBYNAME_(name)));
    return out;
  };
  const std::string_view inputs[] = {"tacl",
                                     "sub.f",
                                     "$data",
                                     "$data.#1234",
                                     "#1234",
                                     "\\prod.tacl",
                                     "*",
                                     "$system.sys{nn}.*",
                                     "$a.b*.c",
                                     "\\sys1.$b.c",
                                     "$system.{a..a}.*"};
  // Every input is first resolved with options 1, so each name read afterwards is in the complete,
  // upshifted text the layer produced.
  for (std::string_view input : inputs) {
    NameBuffer out;
    ASSERT_EQ(FILENAME_RESOLVE_(input, out.bytes, out.length, 1), 0) << input;
    const std::string resolved = out.text();
    const std::vector<std::string> remembered = reading(resolved);
    for (std::string_view other : {"$x1.a.b", "$x2.a.b", "$x3.a.b", "$x4.a.b", "$x5.a.b"}) {
      INT count = 0;
      FILENAME_SCAN_(other, count);  // pushes the resolved name out of the layer's memory
    }
    // The second reading comes after the scans of other names, so the two readings are equal only
    // if the remembered parse matches a fresh one on every level, count and look-up.
    EXPECT_EQ(remembered, reading(resolved)) << input;
  }
}

// A name completed from defaults that are valid at their levels is known by
// its parse from then on, so that it is not parsed again; one completed from
// a default that is no valid part is not.
TEST_F(NamesTest, ANameCompletedFromValidDefaultsIsKnown) {
  // The defaults a case gives are used only for the levels its text lacks. "$data.apps.x" takes
  // just the node, so the "$NONE" volume never enters it. In the false cases the default that is
  // used is malformed: it lacks the $, lacks the backslash, or is nine bytes long.
  struct Case {
    std::string_view text;
    names::Defaults defaults;
    bool known;
  };
  for (const Case& c : {
           Case{"apps.x", {"\\SYS1", "$DATA", "SUB"}, true},
           Case{"x", {"\\SYS1", "$DATA", "SUB"}, true},
           Case{"$data.apps.x", {"\\SYS1", "$NONE", "SUB"}, true},
           Case{"apps.y", {"\\SYS1", "DATA", "SUB"}, false},    // no volume
           Case{"apps.z", {"SYS1", "$DATA", "SUB"}, false},     // no node
           Case{"w", {"\\SYS1", "$DATA", "SUBVOLUME"}, false},  // no subvolume
       }) {
    std::string resolved;
    ASSERT_EQ(names::resolve(c.text, c.defaults, names::Syntax::kPlain, true, resolved), 0);
    names::ParsedName parsed;
    EXPECT_EQ(names::known_name(resolved, names::Syntax::kPlain, parsed), c.known) << resolved;
  }
}

// One decompose case gives the name, the level asked for, the options word or none, and the text
// expected.
struct DecomposeCase {
  std::string_view name;
  INT level;
  std::optional<INT> options;
  std::string_view expected;
};

// The level picks one part. With options 2 the result is instead the name from its start up to and
// including that level. A level the name lacks gives empty text with error 0, not an error. A
// temporary #1234 takes the subvolume place and leaves no file ID. No default is filled in, so
// "$DATA.SUB.FILE" has an empty node. A template such as {a..a} counts as one part.
TEST_F(NamesTest, DecomposeGivesPartsAndPrefixes) {
  const DecomposeCase cases[] = {
      {"\\SYS1.$DATA.SUB.FILE", kLevelNode, std::nullopt, "\\SYS1"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelVolume, std::nullopt, "$DATA"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelSubvolume, std::nullopt, "SUB"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelFileId, std::nullopt, "FILE"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelSubvolume, 2, "\\SYS1.$DATA.SUB"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelVolume, 2, "\\SYS1.$DATA"},
      {"\\SYS1.$DATA.SUB.FILE", kLevelFileId, 2, "\\SYS1.$DATA.SUB.FILE"},
      {"\\SYS1.$DATA", kLevelSubvolume, 2, ""},
      {"\\SYS1.$DATA.SUB", kLevelFileId, std::nullopt, ""},
      {"\\SYS1.$DATA.#1234", kLevelSubvolume, std::nullopt, "#1234"},
      {"\\SYS1.$DATA.#1234", kLevelFileId, std::nullopt, ""},
      {"$DATA.SUB.FILE", kLevelNode, std::nullopt, ""},
      {"SUB.FILE", kLevelVolume, 2, ""},
      {"SUB.FILE", kLevelSubvolume, std::nullopt, "SUB"},
      {"\\S.$SYSTEM.{a..a}.{..*}", kLevelSubvolume, 2, "\\S.$SYSTEM.{a..a}"},
      {"\\S.$SYSTEM.{a..a}.{..*}", kLevelFileId, std::nullopt, "{..*}"},
  };
  for (const DecomposeCase& c : cases) {
    NameBuffer out;
    // The preset of 99 shows, for the cases that expect empty text, that the call writes the
    // length even when there is no part to give.
    out.length = 99;
    EXPECT_EQ(FILENAME_DECOMPOSE_(c.name, out.bytes, out.length, c.level, c.options), 0)
        << c.name << " level " << c.level;
    EXPECT_EQ(out.text(), c.expected) << c.name << " level " << c.level;
  }
}

// "$DATA" is five bytes and does not fit in four. "$a..b" has an empty part. A level of 3 is
// refused as a bad parameter, before any question of the name's form.
TEST_F(NamesTest, DecomposeErrors) {
  NameBuffer out;
  std::array<char, 4> small{};
  EXPECT_EQ(FILENAME_DECOMPOSE_("\\SYS1.$DATA.SUB.FILE", small, out.length, kLevelVolume),
            err::kBufferTooSmall);
  EXPECT_EQ(FILENAME_DECOMPOSE_("$a..b", out.bytes, out.length, kLevelVolume), err::kInvalidName);
  EXPECT_EQ(FILENAME_DECOMPOSE_("$a.b", out.bytes, out.length, 3), err::kBadParameter);
}

// EDIT replaces the part at the given level in place, or appends it when the name stops above that
// level, and updates the length to match. A piece with a dot, or a volume without $, is refused
// and leaves both the bytes and the length as they were.
TEST_F(NamesTest, EditReplacesOrAppendsAPart) {
  NameBuffer name;
  std::string_view start = "\\SYS1.$DATA.ZYQ00001";
  std::copy(start.begin(), start.end(), name.bytes.begin());
  name.length = static_cast<INT>(start.size());
  ASSERT_EQ(FILENAME_EDIT_(name.bytes, name.length, "ZYQZZZZZ", kLevelSubvolume), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.ZYQZZZZZ");
  ASSERT_EQ(FILENAME_EDIT_(name.bytes, name.length, "FILE", kLevelFileId), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$DATA.ZYQZZZZZ.FILE");
  ASSERT_EQ(FILENAME_EDIT_(name.bytes, name.length, "$OTHER", kLevelVolume), 0);
  EXPECT_EQ(name.text(), "\\SYS1.$OTHER.ZYQZZZZZ.FILE");

  EXPECT_EQ(FILENAME_EDIT_(name.bytes, name.length, "BAD.PIECE", kLevelSubvolume),
            err::kInvalidName);
  EXPECT_EQ(FILENAME_EDIT_(name.bytes, name.length, "NOTAVOL", kLevelVolume), err::kInvalidName);
  EXPECT_EQ(name.text(), "\\SYS1.$OTHER.ZYQZZZZZ.FILE");  // unchanged by the failures
  std::array<char, 20> small{};
  INT length = 0;
  // A zero length means there is no name to edit, and this is refused as an invalid name rather
  // than treated as a bad parameter.
  EXPECT_EQ(FILENAME_EDIT_(small, length, "X", kLevelFileId), err::kInvalidName);  // empty name

  // A length that the buffer does not hold is refused before a byte is read.
  std::vector<char> exact{'$', 'D', 'A', 'T', 'A', '.', 'S', 'U', 'B'};
  // A length of 10 is one past the nine bytes the vector holds, and -1 is negative. Both are
  // refused as bad parameters, and the length passed in is left as it was.
  for (INT beyond : {INT{10}, INT{-1}}) {
    INT exactLength = beyond;
    EXPECT_EQ(FILENAME_EDIT_(exact, exactLength, "X", kLevelFileId), err::kBadParameter) << beyond;
    EXPECT_EQ(exactLength, beyond);
  }
  // A name that fills its buffer to the last byte is edited in place.
  INT fullLength = static_cast<INT>(exact.size());
  // "SUC" is the same size as "SUB", so the edited name still fills all nine bytes and needs no
  // room beyond the vector's end.
  ASSERT_EQ(FILENAME_EDIT_(exact, fullLength, "SUC", kLevelSubvolume), 0);
  EXPECT_EQ(std::string_view(exact.data(), exact.size()), "$DATA.SUC");
  EXPECT_EQ(fullLength, static_cast<INT>(exact.size()));
}

// One scan case gives the text, the options word or none, the error expected and the byte count
// expected.
struct ScanCase {
  std::string_view text;
  std::optional<INT> options;
  INT error;
  INT count;
};

// The scan counts the bytes of the one name at the start of the text and stops at the first byte
// that cannot belong to it, such as a blank or a comma. So "$A.B.C,LIB" counts 6. Each error
// leaves a count of 0. The network form is a backslash, one node byte and 22 padded bytes, 24 in
// all. Cut to 20 bytes, it is refused.
TEST_F(NamesTest, ScanCountsTheBytesOfOneName) {
  const std::string network = std::string("\\\x11") + "DATA  SUB     FILE    ";
  const ScanCase cases[] = {
      {"\\SYS1.$DATA.SUB.FILE1", 3, 0, 21},
      {"\\SYS1.$DATA.SUB.FILE1 ", 3, 0, 21},  // a trailing blank is not part of it
      {"$A.B.C,LIB", 3, 0, 6},
      {"$SYSTEM.SYS*.*", 3, 0, 14},
      {"$SYSTEM.{a..a}.*", 3, 0, 16},
      {"$DATA.SUB", 3, 0, 9},
      {"$DATA.SUB", std::nullopt, 13, 0},  // a bare subvolume needs options 3
      {"$DATA.SUB.F*", std::nullopt, 0, 11},
      {network, 3, 0, 24},
      {std::string_view(network).substr(0, 20), 3, 13, 0},
      {"", 3, 13, 0},
      {" $A.B.C", 3, 13, 0},
      {"$a..b", 3, 13, 0},
  };
  for (const ScanCase& c : cases) {
    // The second time right after the name was taken apart, as a scan of a
    // name that a procedure has just parsed is.
    for (bool parsedBefore : {false, true}) {
      if (parsedBefore) {
        NameBuffer piece;
        FILENAME_DECOMPOSE_(c.text, piece.bytes, piece.length, kLevelFileId);
      }
      // The count is preset to -1 so the cases that expect 0 show that the call writes it on
      // failure too.
      INT count = -1;
      EXPECT_EQ(FILENAME_SCAN_(c.text, count, c.options), c.error) << c.text << parsedBefore;
      EXPECT_EQ(count, c.count) << c.text << parsedBefore;
    }
  }
}

// This builds the 24-byte internal form: three parts, each padded with blanks to eight bytes. Each
// part must be eight bytes or fewer, because 8 - size is unsigned.
std::string internal(std::string_view first8, std::string_view second8, std::string_view third8) {
  auto pad = [](std::string_view s) { return std::string(s) + std::string(8 - s.size(), ' '); };
  return pad(first8) + pad(second8) + pad(third8);
}

// The network form: backslash, node number, volume without $ in six bytes.
std::string network(char number, std::string_view volume, std::string_view sub,
                    std::string_view file) {
  // resize pads the volume with blanks to six bytes, or cuts it to six. Subvolume and file ID take
  // eight bytes each, so the result is 1 + 1 + 6 + 16 = 24 bytes. network('\x11', "ZRN1", "LIBS",
  // "MYLIB") gives a backslash, byte 17, "ZRN1  ", "LIBS    " and "MYLIB   ".
  std::string vol(volume);
  vol.resize(6, ' ');
  return std::string("\\") + number + vol + internal(sub, file, "").substr(0, 16);
}

struct InternalCase {
  std::string oldName;
  INT error;
  std::string_view external;
};

// Node byte 1 becomes \SYS1 and 17 becomes \PROD, as configured. For an unconfigured number the
// call returns error 18 yet still writes the name with the number in decimal, as with \5 and \255.
// Lowercase bytes come out upshifted. The error-13 cases leave empty text.
TEST_F(NamesTest, InternalFormToExternal) {
  const InternalCase cases[] = {
      {internal("$DATA", "SUB", "FILE"), 0, "\\SYS1.$DATA.SUB.FILE"},
      {internal("$DATA", "#1234", ""), 0, "\\SYS1.$DATA.#1234"},
      {internal("$ZHOME", "", ""), 0, "\\SYS1.$ZHOME"},
      {network('\x11', "ZRN1", "LIBS", "MYLIB"), 0, "\\PROD.$ZRN1.LIBS.MYLIB"},
      {network('\x01', "DATA", "SUB", "F"), 0, "\\SYS1.$DATA.SUB.F"},
      {network('\x05', "DATA", "SUB", "F"), 18, "\\5.$DATA.SUB.F"},
      {network('\xff', "data", "sub", "f"), 18, "\\255.$DATA.SUB.F"},
      {internal("$data", "sub", "file"), 0, "\\SYS1.$DATA.SUB.FILE"},
      {internal("$DATA", "", "FILE"), 13, ""},
      {internal("$DATA", "1SUB", ""), 13, ""},       // a bad subvolume, no file ID
      {internal("$DATA", "#1234", "FILE"), 13, ""},  // a temporary file has no file ID
      {internal("$DA TA", "SUB", "FILE"), 13, ""},
      {internal("DATA", "SUB", "FILE"), 13, ""},
      {std::string(24, '\0'), 13, ""},
      {"$DATA", 13, ""},
  };
  for (const InternalCase& c : cases) {
    NameBuffer out;
    EXPECT_EQ(OLDFILENAME_TO_FILENAME_(c.oldName, out.bytes, out.length), c.error) << c.oldName;
    EXPECT_EQ(out.text(), c.external) << c.oldName;
  }
}

// Omitted levels are filled from the defaults \SYS1.$SYSTEM.SYSTEM. A \PROD name takes the network
// form with node byte 17. $volume7 is seven bytes and cannot fit the network form's six. The bytes
// are checked only when the call succeeds.
TEST_F(NamesTest, ExternalNameToInternalForm) {
  struct Case {
    std::string_view name;
    INT error;
    std::string expected;
  };
  const Case cases[] = {
      {"$data.sub.file", 0, internal("$DATA", "SUB", "FILE")},
      {"\\sys1.$data.sub.file", 0, internal("$DATA", "SUB", "FILE")},
      {"out", 0, internal("$SYSTEM", "SYSTEM", "OUT")},
      {"$data.#1234", 0, internal("$DATA", "#1234", "")},
      {"$zhome", 0, internal("$ZHOME", "", "")},
      {"\\prod.$zrn1.libs.mylib", 0, network('\x11', "ZRN1", "LIBS", "MYLIB")},
      {"\\prod.$volume7.s.f", 13, ""},  // the network form holds six volume bytes
      {"\\other.$data.s.f", 18, ""},
      {"$data.s*.f", 13, ""},
  };
  for (const Case& c : cases) {
    std::array<char, kInternalNameSize> old{};
    EXPECT_EQ(FILENAME_TO_OLDFILENAME_(c.name, old), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(std::string(old.data(), old.size()), c.expected) << c.name;
    }
  }
}

// With no number given, the local node is used in both directions. Node names match regardless of
// case, so "\prod" gives 17. A three-byte buffer cannot take the five bytes of \SYS1.
TEST_F(NamesTest, NodeNamesAndNumbers) {
  NameBuffer name;
  ASSERT_EQ(NODENUMBER_TO_NODENAME_(std::nullopt, name.bytes, name.length), 0);
  EXPECT_EQ(name.text(), "\\SYS1");
  ASSERT_EQ(NODENUMBER_TO_NODENAME_(17, name.bytes, name.length), 0);
  EXPECT_EQ(name.text(), "\\PROD");
  EXPECT_EQ(NODENUMBER_TO_NODENAME_(99, name.bytes, name.length), err::kUnknownNode);
  std::array<char, 3> small{};
  EXPECT_EQ(NODENUMBER_TO_NODENAME_(std::nullopt, small, name.length), err::kBufferTooSmall);

  INT32 number = -1;
  ASSERT_EQ(NODENAME_TO_NODENUMBER_(std::nullopt, number), 0);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(NODENAME_TO_NODENUMBER_("\\prod", number), 0);
  EXPECT_EQ(number, 17);
  EXPECT_EQ(NODENAME_TO_NODENUMBER_("\\NOWHERE", number), err::kUnknownNode);
}

// Input and output may be the same string. A too-short output is refused without any byte being
// written, so it stays all zero. A longer output has only the input's three bytes written.
TEST_F(NamesTest, UpshiftInPlace) {
  std::string text = "\\sys1.$Data";
  ASSERT_EQ(STRING_UPSHIFT_(text, text), 0);
  EXPECT_EQ(text, "\\SYS1.$DATA");
  std::array<char, 2> small{};
  EXPECT_EQ(STRING_UPSHIFT_("abc", small), err::kBufferTooSmall);
  EXPECT_EQ(std::string(small.data(), small.size()), std::string(2, '\0'));
  // A longer output takes the input's length and no more.
  std::string large(8, '#');
  ASSERT_EQ(STRING_UPSHIFT_("a.b", large), 0);
  EXPECT_EQ(large, "A.B#####");
}

}  // namespace
}  // namespace guardian::test
