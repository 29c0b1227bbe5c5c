// An earlier JSON Lines report, read for comparing the scan with it. The
// reader takes the report a line at a time and checks every record against
// the schema's types and closed sets; a report without its summary record is
// incomplete and refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corveld {

// A program of the earlier report, as views into the report's store: valid
// as long as the Baseline is.
struct BaselineProgram {
  std::string_view shownName;
  int code = 0;
  std::string_view status;  // one of the schema's
  std::optional<std::string_view> library;
  // The report listed it, and its library passed the LIB filter (true when
  // the record does not say: a record of another tool).
  bool listed = true;
  bool libraryPassed = true;
};

// The earlier report: its header, and its programs kept compactly (a record
// of 24 bytes, their names in blocks of text, an open-addressed index of 4
// to 8 bytes a program), so that a large report takes about its own size.
class Baseline {
 public:
  std::string path;
  std::string fileTemplate;  // as its header gives them
  std::optional<std::string> libTemplate;
  std::optional<std::string> node;  // the system it was taken on, with its backslash
  std::optional<std::string> time;  // when it was taken (schema 2.1 on), as its header says

  // The programs, in the report's order.
  std::size_t size() const { return records_.size(); }
  std::string_view name(std::size_t index) const;
  BaselineProgram program(std::size_t index) const;
  // The index of the program of that full name, if the report has it.
  std::optional<std::size_t> find(std::string_view name) const;
  // Adds a program; one whose name the report gave before is passed over
  // (the first stands). Throws std::length_error for a name or library of
  // more than 65,535 bytes.
  void add(std::string_view name, const BaselineProgram& program);

  // Whether the scan inspected the program again.
  void mark_seen(std::size_t index) { seen_[index] = true; }
  bool seen(std::size_t index) const { return seen_[index]; }

  // What the programs take in memory.
  std::size_t bytes() const;

 private:
  struct Record {
    const char* text = nullptr;  // the name, then the library, then the shown name
    std::uint16_t nameLength = 0;
    std::uint16_t libraryLength = 0;
    std::uint16_t shownLength = 0;  // a shown name that ends the name is not stored again
    std::uint16_t code = 0;
    std::uint8_t status = 0;  // a ProgramStatus
    std::uint8_t flags = 0;
  };
  static constexpr std::uint8_t kHasLibrary = 1;
  static constexpr std::uint8_t kListed = 2;
  static constexpr std::uint8_t kLibraryPassed = 4;
  static constexpr std::uint8_t kShownApart = 8;

  char* keep(std::size_t length);
  std::size_t slot_of(std::string_view name) const;
  void grow_index();

  std::vector<Record> records_;
  std::vector<bool> seen_;
  std::vector<std::uint32_t> index_;  // record number + 1, or 0 for a free slot
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* blockEnd_ = nullptr;
  std::size_t blockRoom_ = 0;  // bytes left in the last block
};

// A baseline that cannot be used; the message names the file (and the line)
// and the fault.
struct BaselineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class BaselineReader {
 public:
  // The longest line taken: a program record is a few hundred bytes.
  static constexpr std::size_t kMaxLine = std::size_t{64} * 1024;

  explicit BaselineReader(std::string path);

  // One line, without its newline. Throws BaselineError when it is no
  // record of a corveld report, or not where such a record belongs.
  void add_line(std::string_view line);
  // The baseline; throws BaselineError when the report is empty or has no
  // summary (a cut file).
  Baseline finish();

 private:
  [[noreturn]] void refuse(std::string_view what) const;
  void take_header(const nlohmann::json& record, const std::string& kind);

  Baseline baseline_;
  long lineNumber_ = 0;
  bool summarySeen_ = false;
};

}  // namespace corveld
