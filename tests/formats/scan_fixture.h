// A scan result made by hand for the page's and the graph's tests: a
// present, a missing and a remote library, names that hold markup, quotes,
// backslashes and bytes outside ASCII, and two unreadable files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/format_table.h"
#include "formats/report_writer.h"
#include "formats/scan_result.h"

namespace corveld::test {

class Lines final : public LineSink {
 public:
  void write_line(std::string_view line) override {
    text.append(line);
    text += '\n';
  }
  void lose_report() override { lost = true; }
  EndingOrder ending_order() const override { return order; }
  void ends_begin() override { endsFrom = text.size(); }
  bool rewind_ends() override {
    if (order != EndingOrder::kRewritable) return false;
    text.resize(endsFrom);
    return true;
  }
  std::string text;
  bool lost = false;
  EndingOrder order = EndingOrder::kLast;
  std::size_t endsFrom = 0;
};

inline const std::string kHostileLibrary = "\\N.$Z.L.</script><script>alert(1)</script>";
inline const std::string kHostileProgram = std::string("\\N.$D.\"<&>\\N.P\x80\xff");

struct Scan {
  ScanResult result;

  std::int32_t library(const std::string& name, ProgramStatus status) {
    LibraryEntry entry;
    entry.name = name;
    entry.stored = name;
    entry.status = status;
    result.libraries.push_back(entry);
    return static_cast<std::int32_t>(result.libraries.size() - 1);
  }

  // A program the report lists as the text would without LIB and
  // SHOWMISSING (every one but those without a library), unless told.
  void program(const std::string& name, std::int32_t library, ProgramStatus status, INT error = 0,
               std::optional<bool> listed = std::nullopt) {
    ProgramView view;
    view.name = name;
    view.shownName = name;
    view.code = 100;
    view.status = status;
    view.error = error;
    view.listed = listed.value_or(status != ProgramStatus::kNoLibrary);
    if (library >= 0) {
      view.library = result.libraries[static_cast<std::size_t>(library)].name;
      LibraryEntry& entry = result.libraries[static_cast<std::size_t>(library)];
      ++entry.programs;
      if (view.listed && entry.listedPrograms++ == 0) entry.firstListed = result.listed;
    }
    if (view.listed) ++result.listed;
    result.kept.add(view, library);
    ++result.programs;
  }

  // A scan of every kind: a present, a missing and a remote library, one
  // of them with names made to break markup, and two unreadable files.
  static Scan of_every_status() {
    Scan scan;
    const auto present = scan.library("\\N.$SYSTEM.SYS.LIB", ProgramStatus::kBound);
    const auto missing = scan.library(kHostileLibrary, ProgramStatus::kMissing);
    const auto remote = scan.library("\\FAR.$Z.L.R", ProgramStatus::kRemote);
    scan.program("\\N.$D.A.ONE", present, ProgramStatus::kBound);
    scan.program("\\N.$D.A.TWO", present, ProgramStatus::kBound);
    scan.program("\\N.$D.B.ONE", present, ProgramStatus::kBound);
    scan.program(kHostileProgram, missing, ProgramStatus::kMissing);
    scan.program("\\N.$D.A.THREE", remote, ProgramStatus::kRemote);
    scan.program("\\N.$D.A.NOLIB", -1, ProgramStatus::kNoLibrary);
    scan.program("\\N.$D.A.BAD", -1, ProgramStatus::kError, 11);
    scan.program("\\N.$D.A.WRONG", -1, ProgramStatus::kWrongCode);
    scan.result.started = scan.result.ended = true;
    return scan;
  }

  std::string written_as(std::string_view format) const {
    Lines lines;
    const std::unique_ptr<ReportWriter> writer = find_format(format)->make(lines, {});
    EXPECT_TRUE(writer->needs_programs());
    writer->begin(result);
    writer->end(result);
    return lines.text;
  }
};

inline std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace corveld::test
