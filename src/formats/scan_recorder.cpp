#include "formats/scan_recorder.h"

#include <new>
#include <utility>

#include "guardian/system.h"

namespace corveld {

ScanRecorder::ScanRecorder(RunDescription run, FailOn failOn, Baseline* baseline)
    : baseline_(baseline) {
  lookUpLibraries_ = run.explain || failOn.names(FindingKind::kRemoteAbsent);
  result_.run = std::move(run);
  result_.failOn = failOn;
  result_.baseline = baseline;
}

ScanRecorder::~ScanRecorder() = default;

void ScanRecorder::add_output(const FormatSpec& format, const FormatChoice& choice,
                              LineSink& sink) {
  if (format.make == nullptr) return;
  writers_.push_back(format.make(sink, choice));
  keepPrograms_ = keepPrograms_ || writers_.back()->needs_programs();
}

void ScanRecorder::scan_started(const ScanOptions& options) {
  RunDescription& run = result_.run;
  run.fileTemplate = options.fileTemplate;
  run.libTemplate = options.libTemplate;
  run.showAll = options.showAll;
  run.showMissing = options.showMissing;
  const guardian::SystemIdentity& identity = guardian::system_identity();
  result_.system = ScannedSystem{
      .node = identity.node,
      .number = identity.number,
      .os = identity.os,
      .series = options.series,
  };
  result_.started = true;
  if (baseline_ != nullptr) {
    result_.sameTemplates = baseline_->fileTemplate == run.fileTemplate &&
                            baseline_->libTemplate.value_or("") == run.libTemplate;
  }
  to_writers([&](ReportWriter& writer) { writer.begin(result_); });
}

template <typename Call>
void ScanRecorder::to_writers(Call call) {
  for (std::unique_ptr<ReportWriter>& writer : writers_) {
    if (!writer) continue;
    try {
      call(*writer);
    } catch (const std::bad_alloc&) {
      lose(writer);
    }
  }
}

// The writer and what it holds are given back at once, so that the rest of
// the run has the memory it took.
void ScanRecorder::lose(std::unique_ptr<ReportWriter>& writer) {
  writer->sink().lose_report();
  writer.reset();
  writerLost_ = true;
  result_.complete = false;
}

// The programs kept for the documents; when they cannot all be kept, no
// document can be written, and the memory they took is given back.
void ScanRecorder::keep(const ProgramView& view, std::int32_t library) {
  try {
    result_.kept.add(view, library);
  } catch (const std::bad_alloc&) {
    for (std::unique_ptr<ReportWriter>& writer : writers_) {
      if (writer && writer->needs_programs()) lose(writer);
    }
    keepPrograms_ = false;
    result_.kept = KeptPrograms();
  }
}

// The change of a program against the earlier report, if any; view gets the
// program's status and library before, and before its record there (null
// for a program added since).
std::optional<schema::ChangeKind> ScanRecorder::compare(const ProgramRecord& program,
                                                        ProgramView& view,
                                                        const BaselineProgram*& before) {
  using schema::ChangeKind;
  const std::string_view status = schema::status_name(program.status);
  auto note = [&](ChangeKind kind, const BaselineProgram* was) {
    ++result_.changeCounts[static_cast<std::size_t>(kind)];
    ChangeEntry change;
    change.kind = kind;
    change.name = program.shownName;
    change.libraryAfter = program.library;
    change.statusAfter = status;
    if (was != nullptr) {
      change.libraryBefore = was->library.value_or("");
      change.statusBefore = was->status;
    }
    result_.changes.push_back(std::move(change));
    return kind;
  };
  auto old = baseline_->programs.find(std::string(program.name));
  before = nullptr;
  if (old == baseline_->programs.end()) return note(ChangeKind::kAdded, nullptr);
  BaselineProgram& earlier = old->second;
  before = &earlier;
  earlier.seen = true;
  view.previousStatus = earlier.status;
  view.previousLibrary = earlier.library ? std::string_view(*earlier.library) : std::string_view();
  if (earlier.library.value_or("") != program.library) {
    return note(ChangeKind::kLibraryChanged, &earlier);
  }
  if (earlier.status != status) return note(ChangeKind::kStatusChanged, &earlier);
  return std::nullopt;
}

// A finding is what the report lists: a library line with its warning (one
// that passed the LIB filter), or a line for a file that could not be
// inspected; and, with --compare, a change, and a program's finding that
// its record in the earlier report (before; null for a program added
// since) did not have.
void ScanRecorder::count_findings(const ProgramRecord& program,
                                  std::optional<schema::ChangeKind> change,
                                  const BaselineProgram* before) {
  if (change) note_finding(FindingKind::kChanged);
  const std::optional<FindingKind> found = program_finding(
      program.status, program.listed, !program.libraryFiltered || program.libraryMatches);
  if (!found) return;
  note_finding(*found);
  if (*found == FindingKind::kRemote && absent_on_node(program)) {
    note_finding(FindingKind::kRemoteAbsent);
  }
  if (baseline_ == nullptr || !result_.failOn.counts_new(*found)) return;
  const std::optional<FindingKind> earlier =
      before == nullptr ? std::nullopt
                        : program_finding(schema::status_named(before->status).value(),
                                          before->listed, before->libraryPassed);
  if (earlier != found) note_finding(FindingKind::kNew);
}

void ScanRecorder::note_finding(FindingKind kind) {
  ++result_.findings[static_cast<std::size_t>(kind)];
  if (result_.failOn.names(kind)) result_.finding = true;
}

bool ScanRecorder::absent_on_node(const ProgramRecord& program) const {
  auto at = libraryIndex_.find(program.library);
  if (at == libraryIndex_.end()) return false;
  const LibraryEntry& library = result_.libraries[static_cast<std::size_t>(at->second)];
  return library.remoteStatus == RemoteStatus::kAbsent;
}

// Why the library is missing or remote, what its code is: once per library,
// when it is first bound, so that every record of a program that binds it
// can tell. The hints wait for the end of the scan.
void ScanRecorder::look_up(LibraryEntry& library) {
  LibraryLookup found = look_up_library(library.name, library.status == ProgramStatus::kRemote);
  library.code = found.code;
  library.remoteStatus = found.remoteStatus;
  library.reason = found.reason;
  library.explanation = std::move(found.explanation);
}

// Counts the program with its library; the library's index, or -1. Only an
// executable binds its library: the library named in a file that is not
// executable is never looked for, so it has no status of its own and lists
// no library (the program's own record still names it).
std::int32_t ScanRecorder::add_to_library(const ProgramRecord& program) {
  if (program.library.empty() || !program.executable) return -1;
  auto at = libraryIndex_.find(program.library);
  if (at == libraryIndex_.end()) {
    const auto index = static_cast<std::int32_t>(result_.libraries.size());
    at = libraryIndex_.emplace(std::string(program.library), index).first;
    LibraryEntry entry;
    entry.name = program.library;
    entry.status = program.status;
    entry.stored = program.libraryStored;
    if (lookUpLibraries_) look_up(entry);
    result_.libraries.push_back(std::move(entry));
  }
  LibraryEntry& library = result_.libraries[static_cast<std::size_t>(at->second)];
  ++library.programs;
  if (library.firstPrograms.size() < LibraryEntry::kFirstPrograms) {
    library.firstPrograms.emplace_back(program.shownName);
  }
  if (program.listed) {
    if (library.listedPrograms++ == 0) library.firstListed = result_.listed;
  }
  return at->second;
}

void ScanRecorder::program_inspected(const ProgramRecord& program) {
  ++result_.programs;
  ++result_.statusCounts[static_cast<std::size_t>(program.status)];
  ProgramView view{
      .name = program.name,
      .shownName = program.shownName,
      .path = {},
      .code = program.code,
      .executable = program.executable,
      .status = program.status,
      .library = program.library,
      .libraryStored = program.libraryStored,
      .libMatches = program.libraryFiltered ? std::optional(program.libraryMatches) : std::nullopt,
      .error = program.error,
      .pakHint = program.pakHint,
      .listed = program.listed,
      .change = std::nullopt,
      .previousStatus = {},
      .previousLibrary = {},
      .reason = {},
  };
  const BaselineProgram* before = nullptr;
  if (baseline_ != nullptr) view.change = compare(program, view, before);
  const std::int32_t library = add_to_library(program);
  count_findings(program, view.change, before);
  if (library >= 0) {
    const LibraryEntry& entry = result_.libraries[static_cast<std::size_t>(library)];
    if (entry.reason) view.reason = reason_name(*entry.reason);
  }
  if (program.listed) ++result_.listed;
  if (writers_.empty()) return;
  guardian::host_path_of(program.name, path_);
  view.path = path_;
  to_writers([&](ReportWriter& writer) { writer.program(result_, view); });
  if (keepPrograms_) keep(view, library);
}

void ScanRecorder::find_removed() {
  for (const std::string& name : baseline_->order) {
    const BaselineProgram& old = baseline_->programs.at(name);
    if (old.seen) continue;
    ++result_.changeCounts[static_cast<std::size_t>(schema::ChangeKind::kRemoved)];
    ChangeEntry change;
    change.kind = schema::ChangeKind::kRemoved;
    change.name = old.shownName;
    change.libraryBefore = old.library.value_or("");
    change.statusBefore = old.status;
    result_.changes.push_back(std::move(change));
    note_finding(FindingKind::kChanged);
    to_writers([&](ReportWriter& writer) { writer.removed(result_, name, old); });
  }
}

// The status each library had in the earlier report (that of its first
// executable program there), on the libraries whose status it is no longer.
void ScanRecorder::mark_since() {
  std::unordered_map<std::string_view, std::string_view> before;
  for (const std::string& name : baseline_->order) {
    const BaselineProgram& old = baseline_->programs.at(name);
    if (old.library && schema::is_library_status(old.status))
      before.emplace(*old.library, old.status);
  }
  for (LibraryEntry& library : result_.libraries) {
    auto at = before.find(library.name);
    if (at == before.end() || at->second == schema::status_name(library.status)) continue;
    library.since = at->second;
  }
}

void ScanRecorder::scan_ended(const ScanTotals& totals) {
  if (baseline_ != nullptr) {
    find_removed();
    mark_since();
  }
  // The scan's searches are over: the hints' searches disturb nothing.
  HintFinder hints;
  for (LibraryEntry& library : result_.libraries) {
    if (library.explanation && library.reason) {
      hints.find(*library.explanation, *library.reason, library.status == ProgramStatus::kRemote);
    }
  }
  // No program file inspected: the template matched no file, or none of a
  // program code this system inspects (an unlabelled copy).
  if (result_.programs == 0) note_finding(FindingKind::kEmpty);
  result_.totals = totals;
  result_.ended = true;
  // Each summary states what is known when it is written: the places that
  // can still change their ends go first, the text report's place last,
  // and the launcher writes the files out between the orders, so that a
  // file that failed counts for the summaries after it. (A rewritable file
  // is told later when the run ends incomplete after all.)
  result_.complete = !writerLost_ && !guardian::run_record().incomplete();
  for (const EndingOrder order :
       {EndingOrder::kRewritable, EndingOrder::kDirect, EndingOrder::kLast}) {
    end_writers(order);
    if (outputsWhole_ && !outputsWhole_()) result_.complete = false;
  }
}

void ScanRecorder::end_writers(EndingOrder order) {
  to_writers([&](ReportWriter& writer) {
    if (writer.sink().ending_order() != order) return;
    if (order == EndingOrder::kRewritable && result_.complete) rewritableToldWhole_ = true;
    writer.sink().ends_begin();
    writer.end(result_);
  });
}

void ScanRecorder::end_again_incomplete() {
  result_.complete = false;
  if (!rewritableToldWhole_) return;
  rewritableToldWhole_ = false;
  to_writers([&](ReportWriter& writer) {
    if (writer.sink().ending_order() == EndingOrder::kRewritable && writer.sink().rewind_ends()) {
      writer.end(result_);
    }
  });
}

}  // namespace corveld
