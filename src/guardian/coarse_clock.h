// A clock cheap enough to ask at every file or record: a few milliseconds of
// resolution are plenty for a progress display or for how long a gathered
// record may wait.
#pragma once

#include <time.h>

namespace guardian::detail {

inline long coarse_milliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace guardian::detail
