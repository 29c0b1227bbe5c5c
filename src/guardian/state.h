// The one system that the process runs on: its image, identity, home
// terminal, startup message and counters, shared by the layer's parts.
#pragma once

#include <string>

#include "guardian/guardian.h"
#include "guardian/names.h"
#include "guardian/system.h"

namespace guardian::detail {

struct SystemState {
  std::string imageDir;  // without a trailing slash
  SystemIdentity identity;
  std::string defaultVolume = "$SYSTEM";  // the two halves of identity.defaultVolume
  std::string defaultSubvolume = "SYSTEM";
  INT versionWord = static_cast<INT>((('H' + 10) << 8) | 6);  // processor attribute 3
  INT versionMinor = 25;                                      // processor attribute 60
  int homeFd = 1;
  std::string startupMessage;
  bool inProcess = false;
  INT refusedWrite = 0;  // the first error with which a disk file refused a record this run
  HostCounters counters;
};

SystemState& state();

// The defaults that complete partial names (views into the state).
names::Defaults defaults();

// Resolves a name (not a pattern) for a procedure that takes one: the local
// node and default volume and subvolume fill in, upper case. 0 or 13.
INT resolve_plain(std::string_view name, names::ParsedName& parsed, std::string& storage);

// Per-run state of the layer's parts, reset between runs and on attach.
void reset_files();     // closes every open file (EDIT files included)
void reset_searches();  // finishes every name search
void reset_listings();  // forgets cached directory listings

// How the process is being stopped: caught by run_process only.
struct ProcessStop {
  bool abnormal = false;
  std::string text;
};

// Ends the process as PROCESS_STOP_ does (throws ProcessStop inside
// run_process).
[[noreturn]] void stop_process(bool abnormal, std::string_view text);

}  // namespace guardian::detail
