// A fault of the command line or of what it names, with the message for
// standard error.
#pragma once

#include <stdexcept>

namespace corveld {

struct LaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace corveld
