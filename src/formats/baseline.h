// An earlier JSON Lines report, read for comparing the scan with it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace corveld {

// A program of the earlier report.
struct BaselineProgram {
  std::string shownName;
  int code = 0;
  std::string status;
  std::optional<std::string> library;
  bool seen = false;  // the scan inspected it again
};

struct Baseline {
  std::string path;
  std::vector<std::string> order;  // the programs' names, in the report's order
  std::unordered_map<std::string, BaselineProgram> programs;
};

// A baseline that cannot be used; the message names the file and the fault.
struct BaselineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the report at path. Throws BaselineError, naming the file (and the line
// at fault), when it cannot be read, is no corveld JSON Lines report, or has
// another major schema version.
Baseline read_baseline(const std::string& path);

}  // namespace corveld
