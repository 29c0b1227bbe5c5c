// The one system that the process runs on: its image, identity, home
// terminal, startup message and counters, shared by the layer's parts.
#pragma once

#include <string>
#include <unordered_set>

#include "guardian/counters.h"
#include "guardian/guardian.h"
#include "guardian/names.h"
#include "guardian/run_record.h"
#include "guardian/system_conf.h"

namespace guardian::detail {

struct SystemState {
  std::string imageDir;  // without a trailing slash
  SystemIdentity identity;
  int homeFd = 1;
  std::string startupMessage;
  bool inProcess = false;
  RunRecord run;                                  // of the run in progress or the last one
  std::unordered_set<std::string> unlistedPaths;  // each unlisted directory counted once
  std::unordered_set<std::string> linksOutside;   // each link out of the image counted once
  HostCounters counters;
};

SystemState& state();

// Notes the first refusal of a record by an output.
void note_refusal(OutputRefusal& refusal, INT error, int hostError);
// Notes a directory that exists but could not be listed (once per run).
void note_unlisted(std::string name, const std::string& hostPath, INT error, int hostError);
// Notes a link whose target lies outside the image, passed over (once per
// run).
void note_link_outside(const std::string& hostPath, std::string target);
// Notes why a name could not be found or opened; returns error.
INT note_name_error(INT error);

// The defaults that complete partial names (views into the state).
names::Defaults defaults();

}  // namespace guardian::detail
