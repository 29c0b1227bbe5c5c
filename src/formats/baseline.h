// An earlier JSON Lines report, read for comparing the scan with it. The
// reader takes the report a line at a time and checks every record against
// the schema's types and closed sets; a report without its summary record is
// incomplete and refused.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corveld {

// A program of the earlier report.
struct BaselineProgram {
  std::string shownName;
  int code = 0;
  std::string status;
  std::optional<std::string> library;
  // The report listed it, and its library passed the LIB filter (true when
  // the record does not say: a record of another tool).
  bool listed = true;
  bool libraryPassed = true;
  bool seen = false;  // the scan inspected it again
};

struct Baseline {
  std::string path;
  std::string fileTemplate;  // as its header gives them
  std::optional<std::string> libTemplate;
  std::optional<std::string> node;  // the system it was taken on, with its backslash
  std::optional<std::string> time;  // when it was taken (schema 2.1 on), as its header says
  std::vector<std::string> order;   // the programs' names, in the report's order
  std::unordered_map<std::string, BaselineProgram> programs;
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
