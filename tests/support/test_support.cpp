/*
 * Holds the shared test helpers. TempDir makes a unique directory with mkdtemp and removes it
 * recursively when destroyed, ignoring errors. run_command runs a line through std::system, with
 * its output and error captured in files in its own TempDir.
 */
#include "tests/support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corveld::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, which is why a mutable string is passed.
  std::string pattern = (fs::temp_directory_path() / "corveld-test-XXXXXX").string();
  // On failure the constructor throws, so a TempDir object always names a directory that was
  // created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string shell_quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // A quote ends the quoting, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult run_command(const std::string& commandLine) {
  TempDir dir;
  fs::path out = dir.path() / "out";
  fs::path err = dir.path() / "err";
  // The redirections apply to the whole command line, a pipeline included.
  std::string full = "(" + commandLine + "\n) >" + shell_quote(out.string()) + " 2>" +
                     shell_quote(err.string()) + " </dev/null";
  int raw = std::system(full.c_str());
  CommandResult result;
  // A shell ended by a signal gives status -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

}  // namespace corveld::testing
