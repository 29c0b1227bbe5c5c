// The one system that the process runs on: its image, identity, home
// terminal, startup message and counters, shared by the layer's parts.
#pragma once

#include <string>

#include "guardian/counters.h"
#include "guardian/guardian.h"
#include "guardian/names.h"
#include "guardian/system_conf.h"

namespace guardian::detail {

struct SystemState {
  std::string imageDir;  // without a trailing slash
  SystemIdentity identity;
  int homeFd = 1;
  std::string startupMessage;
  bool inProcess = false;
  INT refusedWrite = 0;  // the first error with which a disk file refused a record this run
  HostCounters counters;
};

SystemState& state();

// The defaults that complete partial names (views into the state).
names::Defaults defaults();

}  // namespace guardian::detail
