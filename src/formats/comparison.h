// The scan against an earlier JSON Lines report (--compare): each program
// added, or whose library or status changed, as the scan goes; at its end the
// programs the scan no longer found and the status each library had before.
// The changes go into the scan's result, which every format reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/baseline.h"
#include "formats/scan_result.h"
#include "formats/schema.h"

namespace corveld {

class Comparison {
 public:
  // The earlier report, which must outlive the comparison; the programs the
  // scan finds again are marked in it.
  explicit Comparison(Baseline& baseline) : baseline_(baseline) {}

  // Whether the earlier report scanned the same templates: when not,
  // programs outside either show as added or removed.
  bool same_templates(std::string_view fileTemplate, std::string_view libTemplate) const;

  struct Compared {
    std::optional<schema::ChangeKind> change;
    std::optional<BaselineProgram> before;  // its record there; none for one added since
  };
  // The program's change, if any, recorded into result; program gets its
  // status and library before.
  Compared compare(ProgramView& program, ScanResult& result);

  using Removed = std::function<void(std::string_view name, const BaselineProgram& before)>;
  // Once the scan ended: each program of the earlier report that the scan
  // did not find, in that report's order, recorded into result and handed
  // to removed.
  void find_removed(ScanResult& result, const Removed& removed);

  // Once the scan ended: the status each library had in the earlier report
  // (that of its first executable program there), on the libraries whose
  // status it is no longer.
  void mark_since(std::vector<LibraryEntry>& libraries) const;

 private:
  Baseline& baseline_;
};

}  // namespace corveld
