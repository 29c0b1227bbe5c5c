// The baseline --compare reads: any bytes the JSON writer gives are valid
// UTF-8 and come back as the same bytes; the reader takes what corveld (or a
// tool that re-spaced it) wrote and refuses what no corveld report holds.
#include "formats/baseline.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json_writer.h"

namespace corveld {
namespace {

// Takes 1-, 2- and 3-byte sequences by their lead byte. For example, 0xC3 >> 5 is 6, so 0xC3 0xA9
// is one 2-byte character. 4-byte leads and stray continuation bytes give length 0 and fail.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : 0;
    // A sequence cut off by the end of the text fails too.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The smallest header and summary the reader accepts around program lines, with schema 1.0.
const std::string kHeader =
    R"({"type":"header","schema_version":"1.0","file_template":"\\DEMO.$*.*.*"})";
const std::string kSummary = R"({"type":"summary"})";

// One program record written by json::Writer, with the same bytes as both name and shown_name,
// code 800 and status missing.
std::string program_line(std::string_view name, std::string_view library) {
  std::string line;
  json::Writer(line)
      .begin_object()
      .member("type", "program")
      .member("name", name)
      .member("shown_name", name)
      .member("code", 800)
      .member("status", "missing")
      .member("library", library)
      .end_object();
  return line;
}

Baseline read(const std::vector<std::string>& lines) {
  // The reader is named "old.jsonl", and every refusal message begins with that name, as
  // RefusesWhatNoCorveldReportHolds checks.
  BaselineReader reader("old.jsonl");
  for (const std::string& line : lines) reader.add_line(line);
  return reader.finish();
}

TEST(JsonString, AnyBytesGiveValidUtf8AndComeBackThroughTheBaselineReader) {
  // Plain text, text with quote, backslash, tab, NUL and control bytes, and bytes that are not
  // UTF-8 (0x80, 0xff) beside a valid 2-byte pair.
  const std::string cases[] = {
      "\\DEMO.$DATA.APPS.MAIN",
      std::string("quote \" backslash \\ tab \t nul ") + '\0' + " esc \x1b]0;title\x07 end",
      "\x80\xff\xc3\xa9 high bytes",
  };
  for (const std::string& bytes : cases) {
    const std::string line = program_line(bytes, bytes);
    EXPECT_TRUE(valid_utf8(line)) << line;
    const Baseline baseline = read({kHeader, line, kSummary});
    ASSERT_EQ(baseline.size(), 1U);
    // Even the bytes that are not UTF-8 come back exactly, so the reader reverses whatever
    // escaping the writer used.
    EXPECT_EQ(baseline.name(0), bytes);
    EXPECT_EQ(baseline.program(*baseline.find(bytes)).library, bytes);
  }
  // A string needing no escapes only gets its quotes.
  std::string plain;
  json::append_string(plain, "$ZRN1.LIB");
  EXPECT_EQ(plain, "\"$ZRN1.LIB\"");
}

TEST(BaselineReader, TakesReportsRespacedByAnotherTool) {
  // Spaces around every token, a tab, a trailing \r, a null lib_template and an extra exit_status
  // in the summary are all accepted.
  const Baseline baseline = read({
      R"( { "type" : "header", "schema_version" : "1.0", "lib_template" : null } )",
      "{ \"type\": \"program\",\t\"name\": \"\\\\DEMO.$A.B.C\", \"shown_name\": \"$A.B.C\", "
      "\"code\": 100, \"status\": \"bound\", \"library\": \"\\\\DEMO.$L.L.L\" }\r",
      R"({ "type": "summary", "exit_status": 0 })",
  });
  ASSERT_EQ(baseline.size(), 1U);
  const BaselineProgram program = baseline.program(*baseline.find("\\DEMO.$A.B.C"));
  EXPECT_EQ(program.shownName, "$A.B.C");
  EXPECT_EQ(program.code, 100);
  EXPECT_EQ(program.library, "\\DEMO.$L.L.L");
}

// Where and when the report was taken, and whether it listed a program,
// when its records say; what they do not say is taken as a report of 1.x
// or 2.0 gives it.
TEST(BaselineReader, ReadsTheNodeTheTimeAndWhatWasListed) {
  // A 2.1 header carries the node and the time, and the program records carry listed and
  // lib_matches.
  const Baseline recent = read({
      R"({"type":"header","schema_version":"2.1","system":{"node":"\\DEMO","number":1},)"
      R"("time":"2026-01-31T12:00:00Z","file_template":"\\DEMO.$*.*.*"})",
      R"({"type":"program","name":"\\DEMO.$A.B.C","shown_name":"$A.B.C","code":800,)"
      R"("status":"missing","library":"\\DEMO.$L.L.L","listed":false,"lib_matches":false})",
      R"({"type":"program","name":"\\DEMO.$A.B.D","shown_name":"$A.B.D","code":800,)"
      R"("status":"missing","library":"\\DEMO.$L.L.L","listed":true,"lib_matches":null})",
      kSummary,
  });
  EXPECT_EQ(recent.node, "\\DEMO");
  EXPECT_EQ(recent.time, "2026-01-31T12:00:00Z");
  const BaselineProgram hidden = recent.program(*recent.find("\\DEMO.$A.B.C"));
  EXPECT_FALSE(hidden.listed);
  // lib_matches false makes libraryPassed false, while null, in the next record, makes it true.
  EXPECT_FALSE(hidden.libraryPassed);
  const BaselineProgram shown = recent.program(*recent.find("\\DEMO.$A.B.D"));
  EXPECT_TRUE(shown.listed);
  EXPECT_TRUE(shown.libraryPassed);

  // The 1.0 header has no system or time, so both are nullopt, and listed defaults to true.
  const Baseline older = read({kHeader, program_line("\\DEMO.$A.B.C", "\\DEMO.$L.L.L"), kSummary});
  EXPECT_EQ(older.node, std::nullopt);
  EXPECT_EQ(older.time, std::nullopt);
  EXPECT_TRUE(older.program(*older.find("\\DEMO.$A.B.C")).listed);
}

// The store gives back every program as it was added, in the report's
// order, found by its full name however large the index grew; the first
// record of a name stands.
TEST(Baseline, KeepsEveryProgramAndFindsItByName) {
  Baseline baseline;
  const int programs = 5000;  // the index grows several times
  std::vector<std::string> names;
  for (int i = 0; i < programs; ++i) {
    // 5000 distinct names spread over seven volumes, $D0 to $D6.
    names.push_back("\\N.$D" + std::to_string(i % 7) + ".S.P" + std::to_string(i));
  }
  // 65535 bytes, used as a library name; a name one byte longer is refused at the end with
  // length_error.
  const std::string longName(65535, 'X');
  for (int i = 0; i < programs; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    // Every third shown name is no end of the name, and is kept apart.
    const std::string shown = i % 3 == 0 ? "OTHER" + std::to_string(i) : name.substr(3);
    // Cycles over no library (i % 4 == 0), a present but empty one (1), and the 65535-byte one (2
    // and 3).
    const std::optional<std::string_view> library =
        i % 4 == 0 ? std::nullopt
                   : std::optional<std::string_view>(i % 4 == 1 ? std::string_view() : longName);
    baseline.add(name, {.shownName = shown,
                        .code = i % 2 == 0 ? 65535 : 100,
                        .status = i % 5 == 0 ? "missing" : "bound",
                        .library = library,
                        .listed = i % 6 != 0,
                        .libraryPassed = i % 8 != 0});
  }
  // A second record for names[7] is ignored: the size stays 5000, and entry 7 keeps its first
  // values.
  baseline.add(names[7],
               {.shownName = "LATER", .status = "error", .library = std::nullopt});  // passed over
  ASSERT_EQ(baseline.size(), static_cast<std::size_t>(programs));
  for (int i = 0; i < programs; ++i) {
    const std::string& name = names[static_cast<std::size_t>(i)];
    const std::optional<std::size_t> at = baseline.find(name);
    // find returns the position in the order of adding.
    ASSERT_EQ(at, static_cast<std::size_t>(i)) << name;
    EXPECT_EQ(baseline.name(*at), name);
    const BaselineProgram program = baseline.program(*at);
    EXPECT_EQ(program.shownName, i % 3 == 0 ? "OTHER" + std::to_string(i) : name.substr(3));
    EXPECT_EQ(program.code, i % 2 == 0 ? 65535 : 100);
    EXPECT_EQ(program.status, i % 5 == 0 ? "missing" : "bound");
    EXPECT_EQ(program.library.has_value(), i % 4 != 0);
    EXPECT_EQ(program.library.value_or("").size(), i % 4 > 1 ? longName.size() : 0U);
    EXPECT_EQ(program.listed, i % 6 != 0);
    EXPECT_EQ(program.libraryPassed, i % 8 != 0);
    // No entry counts as seen until mark_seen is called for it.
    EXPECT_FALSE(baseline.seen(*at));
  }
  // "\N.$D0.S.P" is a prefix of real names such as ...P0, but no whole name, so find gives
  // nullopt, as it does for the empty name.
  EXPECT_EQ(baseline.find("\\N.$D0.S.P"), std::nullopt);
  EXPECT_EQ(baseline.find(""), std::nullopt);
  baseline.mark_seen(42);
  EXPECT_TRUE(baseline.seen(42));
  EXPECT_THROW(
      baseline.add(longName + "X", {.shownName = "X", .status = "bound", .library = std::nullopt}),
      std::length_error);
}

TEST(BaselineReader, RefusesWhatNoCorveldReportHolds) {
  const std::string good = program_line("\\DEMO.$A.B.C", "\\DEMO.$L.L.L");
  // Copies good and replaces the first occurrence of from. Each from string used below occurs in
  // good.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string line = good;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  struct Case {
    std::vector<std::string> lines;
    std::string message;  // a part of what the refusal says
  };
  const std::vector<Case> cases = {
      {{}, "empty"},
      {{"Used Program file template:"}, ":1: not a JSON object"},
      {{R"({"type":"program"})"}, ":1: not a corveld JSON Lines report (no header"},
      {{R"({"type":"header","schema_version":"9.0"})"}, "schema version 9.0"},
      {{kHeader, good}, "incomplete: the report ends without its summary"},
      {{kHeader, good, kSummary, good}, ":4: a record after the summary"},
      {{kHeader, "{\"type\":\"program\""}, ":2: not a JSON object"},
      {{kHeader, with("\"code\":800", "\"code\":1e300"), kSummary},
       ":2: a program record whose code"},
      {{kHeader, with("\"code\":800", "\"code\":-1"), kSummary}, "whose code"},
      {{kHeader, with("\"code\":800", "\"code\":\"800\""), kSummary}, "whose code"},
      {{kHeader, with("\"missing\"", "\"gone\""), kSummary}, "whose status is none"},
      {{kHeader, with("\"library\":\"", "\"library\":5,\"x\":\""), kSummary}, "whose library"},
      {{kHeader, with("\"name\"", "\"nom\""), kSummary}, "without its name"},
      {{kHeader, with("\"code\"", "\"listed\":\"yes\",\"code\""), kSummary}, "whose listed"},
      {{kHeader, with("\"code\"", "\"lib_matches\":1,\"code\""), kSummary}, "whose lib_matches"},
      {{kHeader, R"({"type":"other"})", kSummary}, "unknown type 'other'"},
      {{kHeader, std::string(BaselineReader::kMaxLine + 1, ' '), kSummary}, "a line of more than"},
      {{kHeader, "[" + std::string(100000, '[')}, "a line of more than"},
  };
  for (const Case& c : cases) {
    try {
      read(c.lines);
      // Getting here means the reader accepted lines it must refuse.
      ADD_FAILURE() << "taken: " << c.message;
    } catch (const BaselineError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what() << "\nexpected: " << c.message;
      // rfind from position 0 checks that the message begins with the reader's name.
      EXPECT_EQ(std::string(error.what()).rfind("old.jsonl", 0), 0U) << error.what();
    }
  }
}

}  // namespace
}  // namespace corveld
