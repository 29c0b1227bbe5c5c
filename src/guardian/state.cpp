/*
 * Holds the single system state, created on first use, and the helpers that note a run's problems
 * in its RunRecord: only the first refusal, unlisted directories and outside links each counted
 * once per host path, and the last name error.
 */
#include "guardian/state.h"

namespace guardian::detail {

SystemState& state() {
  static SystemState theState;
  return theState;
}

names::Defaults defaults() {
  const SystemIdentity& identity = state().identity;
  const SystemIdentity::DefaultParts parts = identity.default_parts();
  return names::Defaults{identity.node, parts.volume, parts.subvolume};
}

void note_refusal(OutputRefusal& refusal, INT error, int hostError) {
  if (refusal.error != 0) return;
  refusal.error = error;
  refusal.hostError = hostError;
}

void note_unlisted(std::string name, const std::string& hostPath, INT error, int hostError) {
  SystemState& s = state();
  // A path already seen this run returns before counting; the count keeps growing after the kept
  // list is full.
  if (!s.unlistedPaths.insert(hostPath).second) return;
  ++s.run.unlistedCount;
  if (s.run.unlisted.size() < RunRecord::kUnlistedKept) {
    s.run.unlisted.push_back(UnlistedDirectory{std::move(name), hostPath, error, hostError});
  }
}

void note_link_outside(const std::string& hostPath, std::string target) {
  SystemState& s = state();
  // Once the set holds kLinksOutsideCounted paths, further links are neither counted nor kept.
  if (s.linksOutside.size() == RunRecord::kLinksOutsideCounted ||
      !s.linksOutside.insert(hostPath).second) {
    return;
  }
  ++s.run.linksOutsideCount;
  if (s.run.linksOutside.size() < RunRecord::kLinksOutsideKept) {
    s.run.linksOutside.push_back(LinkOutside{hostPath, std::move(target)});
  }
}

INT note_name_error(INT error) {
  // Success leaves an earlier error in place.
  if (error != err::kOk) state().run.nameError = error;
  return error;
}

}  // namespace guardian::detail
