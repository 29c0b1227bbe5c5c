/*
 * Counts the findings of each listed program and, together with a FailOn set, decides whether the
 * run ends with status 3 and words the reason. count_program_findings adds to one FindingCounts
 * across the scan, and the other two functions read it afterwards.
 */
#include "formats/findings.h"

#include "formats/baseline.h"
#include "formats/scan_result.h"

namespace corveld {

// Returns at the first triggering kind in table order.
bool FindingCounts::any_named_by(const FailOn& failOn) const {
  for (const FindingKind kind : kFindingKinds) {
    if (triggers(kind, failOn)) return true;
  }
  return false;
}

// For example, missing 2 and error 1, both named, give "2 missing, 1 error". When nothing
// triggers, the result is empty.
std::string triggered_findings(const FindingCounts& counts, const FailOn& failOn) {
  std::string found;
  for (const FindingKind kind : kFindingKinds) {
    if (!counts.triggers(kind, failOn)) continue;
    found += (found.empty() ? "" : ", ") + std::to_string(counts.of(kind)) + " " +
             std::string(finding_name(kind));
  }
  return found;
}

void count_program_findings(const ProgramView& program, const LibraryEntry* library,
                            const FailOn& failOn, std::optional<const BaselineProgram*> earlier,
                            FindingCounts& counts) {
  // A change is counted even for a program with no finding of its own.
  if (program.change) counts.add(FindingKind::kChanged);
  const std::optional<FindingKind> found =
      program_finding(program.status, program.listed, program.libMatches.value_or(true));
  if (!found) return;
  counts.add(*found);
  // remote_absent is counted in addition to remote, never instead of it.
  if (*found == FindingKind::kRemote && library != nullptr &&
      library->remoteStatus == RemoteStatus::kAbsent) {
    counts.add(FindingKind::kRemoteAbsent);
  }
  if (!earlier || !failOn.counts_new(*found)) return;
  const BaselineProgram* before = *earlier;
  // A program added since the earlier report (nullptr) has no earlier finding, so any finding it
  // has counts as new.
  const std::optional<FindingKind> was =
      before == nullptr ? std::nullopt
                        : program_finding(schema::status_named(before->status).value(),
                                          before->listed, before->libraryPassed);
  // A different kind also counts as new: a program that was remote and is now missing adds one to
  // new.
  if (was != found) counts.add(FindingKind::kNew);
}

}  // namespace corveld
