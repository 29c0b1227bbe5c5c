// Shared test helpers: temporary directories and images, running the program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corveld::testing {

// A fresh temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// Runs a command line (through /bin/sh) and captures its standard output and
// standard error and exit status.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
CommandResult run_command(const std::string& commandLine);

// Quotes a word for /bin/sh.
std::string shell_quote(const std::string& word);

}  // namespace corveld::testing
