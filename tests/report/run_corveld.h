// Runs the program in-process over an image written for the test, with
// standard output captured in a file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "control/corveld.h"
#include "guardian/system.h"
#include "launcher/launcher.h"
#include "tests/support/test_support.h"

namespace corveld::testing {

// Runs corveld over the image at `root` with the given parameter words and
// returns what it wrote; `capture` is the file that takes the report.
inline std::string run_corveld(const std::filesystem::path& root,
                               const std::vector<std::string>& words,
                               const std::filesystem::path& capture) {
  EXPECT_TRUE(guardian::attach_system(root.string()).ok);
  guardian::set_startup_message(make_startup_message(words, std::nullopt));
  const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  guardian::set_home_terminal_fd(fd);
  const guardian::ProcessEnd end = guardian::run_process(CORVELD);
  guardian::set_home_terminal_fd(1);
  ::close(fd);
  EXPECT_FALSE(end.abnormal);
  return read_file(capture);
}

}  // namespace corveld::testing
