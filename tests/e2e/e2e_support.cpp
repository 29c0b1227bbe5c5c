/*
 * Runs the built corveld binary (CORVELD_BINARY) with --system IMAGE and each word shell-quoted.
 * Reads expected reports from CORVELD_TEST_DATA, first overwriting them with the actual output
 * when CORVELD_UPDATE_EXPECTED starts with '1'.
 */
#include "tests/e2e/e2e_support.h"

#include <cstdlib>

namespace corveld::testing {

CommandResult run_corveld(const std::filesystem::path& image,
                          const std::vector<std::string>& words) {
  std::string command = shell_quote(CORVELD_BINARY) + " --system " + shell_quote(image.string());
  for (const std::string& word : words) command += " " + shell_quote(word);
  return run_command(command);
}

std::string expected_report(const std::string& name, const std::string& actual) {
  const std::filesystem::path path = std::filesystem::path(CORVELD_TEST_DATA) / (name + ".txt");
  // Only the first character is tested, so any value that begins with '1' rewrites the expected
  // file before it is read back.
  if (const char* update = std::getenv("CORVELD_UPDATE_EXPECTED"); update && *update == '1') {
    tools::write_host_file(path, actual);
  }
  return read_file(path);
}

}  // namespace corveld::testing
