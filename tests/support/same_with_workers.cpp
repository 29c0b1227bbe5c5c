#include "tests/support/same_with_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "tests/support/test_support.h"

namespace corveld::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kWorkers = 8;

// The files of every machine format, each under its own name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFormatFiles{{
    {"jsonl", "scan.jsonl"},
    {"csv", "scan.csv"},
    {"html", "scan.html"},
    {"dot", "scan.dot"},
    {"cyclonedx", "scan.cdx.json"},
}};

struct Run {
  CommandResult result;
  std::map<std::string, std::string> files;
};

// Runs in a directory of its own, the files named relative to it, so that
// the two runs' messages name the same paths.
Run run_with_jobs(const fs::path& directory, const fs::path& image,
                  const std::vector<std::string>& options, const std::vector<std::string>& words,
                  Formats formats, int jobs) {
  fs::create_directories(directory);
  std::string command = "cd " + shell_quote(directory.string()) +
                        " && SOURCE_DATE_EPOCH=1700000000 " + shell_quote(CORVELD_BINARY) +
                        " --system " + shell_quote(image.string()) + " --jobs " +
                        std::to_string(jobs) + " --reproducible --progress never";
  for (const auto& [format, file] : kFormatFiles) {
    if (formats == Formats::kJsonLines && format != "jsonl") continue;
    command += " --format " + std::string(format) + "=" + std::string(file);
  }
  for (const std::string& option : options) command += " " + shell_quote(option);
  command += " --";
  for (const std::string& word : words) command += " " + shell_quote(word);
  Run run{run_command(command), {}};
  for (const auto& [format, file] : kFormatFiles) {
    if (formats == Formats::kJsonLines && format != "jsonl") continue;
    const fs::path path = directory / file;
    run.files[std::string(file)] = fs::exists(path) ? read_file(path) : "(no file)";
  }
  return run;
}

// The text with the value of a member ("name":"...") emptied, wherever the
// member stands.
std::string without_value_of(std::string text, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":\"";
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    at += key.size();
    text.erase(at, text.find('"', at) - at);
  }
  return text;
}

// What the two runs may differ in: the jobs the header states, and the time
// the audit page was written.
std::string comparable(std::string text, int jobs) {
  const std::string stated = "\"jobs\":" + std::to_string(jobs);
  if (const std::size_t at = text.find(stated); at != std::string::npos) {
    text.replace(at, stated.size(), "\"jobs\":N");
  }
  return without_value_of(std::move(text), "written");
}

// Equal bytes, or the first line that differs.
void expect_same_bytes(std::string_view what, const std::string& alone,
                       const std::string& workers) {
  if (alone == workers) return;
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < alone.size() && at < workers.size() && alone[at] == workers[at]) {
    if (alone[at++] == '\n') ++line;
  }
  const std::size_t start = alone.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  ADD_FAILURE() << what << " differs from line " << line
                << ":\n--jobs 1: " << alone.substr(from, std::min<std::size_t>(at - from + 80, 400))
                << "\nworkers:  "
                << workers.substr(from, std::min<std::size_t>(at - from + 80, 400));
}

}  // namespace

void expect_same_with_and_without_workers(const fs::path& image,
                                          const std::vector<std::string>& options,
                                          const std::vector<std::string>& words, Formats formats) {
  const TempDir dir;
  const Run alone = run_with_jobs(dir.path() / "alone", image, options, words, formats, 1);
  const Run workers =
      run_with_jobs(dir.path() / "workers", image, options, words, formats, kWorkers);
  EXPECT_EQ(alone.result.status, workers.result.status);
  expect_same_bytes("standard output", alone.result.out, workers.result.out);
  expect_same_bytes("standard error", alone.result.err, workers.result.err);
  for (const auto& [file, bytes] : alone.files) {
    expect_same_bytes(file, comparable(bytes, 1), comparable(workers.files.at(file), kWorkers));
  }
  // A run that could not start would prove nothing.
  EXPECT_LT(alone.result.status, 126) << alone.result.err;
  EXPECT_FALSE(alone.result.out.empty() && alone.result.err.empty());
}

}  // namespace corveld::testing
