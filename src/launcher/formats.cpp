/*
 * Turns the scan observer's calls into the machine reports and the run's findings. `scan_started`
 * builds one JSON header that every writer gets, and `program_inspected` does several jobs for
 * each inspected file. It counts statuses and libraries, compares the file with the baseline,
 * marks findings and hands the record to each writer. `scan_ended` reports the baseline programs
 * never seen, then sends one summary whose exit status reflects every finding so far.
 * `JsonLinesWriter` writes all four record kinds. `CsvWriter` writes only a header row and one row
 * per program, since it inherits the empty `removed` and `summary`.
 */
#include "launcher/formats.h"

#include <array>
#include <memory>

#include "guardian/system.h"
#include "launcher/json.h"
#include "launcher/launcher.h"
#include "launcher/schema.h"

namespace corveld {

namespace {

constexpr std::string_view kAdded = "added";
constexpr std::string_view kRemoved = "removed";
constexpr std::string_view kLibraryChanged = "library_changed";
constexpr std::string_view kStatusChanged = "status_changed";

// Every status other than remote and missing is reported as "present" in the summary's library
// list.
std::string_view library_status_name(ProgramStatus status) {
  if (status == ProgramStatus::kRemote) return "remote";
  if (status == ProgramStatus::kMissing) return "missing";
  return "present";
}

// Appends "key": to a JSON object being built (after the first member, a
// comma first).
void key(std::string& out, std::string_view name) {
  // Callers always open the object, array or string with a non-empty prefix first, so `back()` has
  // a character to look at; a member right after `{` gets no comma.
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void member(std::string& out, std::string_view name, std::string_view text) {
  key(out, name);
  json::append_string(out, text);
}

void member(std::string& out, std::string_view name, long number) {
  key(out, name);
  out += std::to_string(number);
}

void member(std::string& out, std::string_view name, bool value) {
  key(out, name);
  out += value ? "true" : "false";
}

// A string, or null when empty.
void member_or_null(std::string& out, std::string_view name, std::string_view text) {
  // An empty text is written as JSON null rather than "".
  if (text.empty()) {
    key(out, name);
    out += "null";
  } else {
    member(out, name, text);
  }
}

// Writes one `"<code>":{...}` object of four counts; `summary_json` calls it once per program-code
// row, keyed by that row's code number.
void codes_member(std::string& out, std::string_view code, const CODESTATS& stats) {
  key(out, code);
  out += '{';
  member(out, "checked", static_cast<long>(stats.EXAMINED));
  member(out, "executables", static_cast<long>(stats.EXECUTABLES));
  member(out, "with_library", static_cast<long>(stats.WITHLIBRARY));
  member(out, "matching", static_cast<long>(stats.MATCHING));
  out += '}';
}

// A CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
void csv_field(std::string& out, std::string_view text) {
  // The row buffer is cleared before each row, so a non-empty buffer means an earlier field
  // already stands and needs a separator.
  if (out.size() > 0) out += ',';
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  // Inside quotes, each quote is doubled, so `a"b` becomes `"a""b"`.
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

// Base of the output formats: only `program` must be given; `header`, `removed` and `summary` do
// nothing unless a format overrides them.
class MachineReports::Writer {
 public:
  explicit Writer(LineSink& sink) : sink_(sink) {}
  virtual ~Writer() = default;
  virtual void header(const std::string& /*headerJson*/) {}
  virtual void program(const ProgramRecord& program, std::string_view path,
                       std::optional<std::string_view> change) = 0;
  virtual void removed(const std::string& /*name*/, const BaselineProgram& /*old*/) {}
  virtual void summary(const std::string& /*summaryJson*/) {}

 protected:
  LineSink& sink_;
  // Each record starts with `assign` or `clear`, which keeps the capacity of the last line for the
  // next.
  std::string line_;  // kept: no allocation per record
};

namespace {

class JsonLinesWriter final : public MachineReports::Writer {
 public:
  using Writer::Writer;

  // The header is built once by `MachineReports` and written unchanged as the first line.
  void header(const std::string& headerJson) override { sink_.write_line(headerJson); }

  // One record per program file: built from literal pieces, the fields in
  // the schema's order.
  void program(const ProgramRecord& program, std::string_view path,
               std::optional<std::string_view> change) override {
    line_.assign(R"({"type":"program","name":)");
    json::append_string(line_, program.name);
    line_ += R"(,"shown_name":)";
    json::append_string(line_, program.shownName);
    line_ += R"(,"code":)";
    line_ += std::to_string(program.code);
    line_ += R"(,"path":)";
    // An empty path becomes null.
    string_or_null(path);
    line_ += program.executable ? R"(,"executable":true,"status":")"
                                : R"(,"executable":false,"status":")";
    line_ += schema::status_name(program.status);
    line_ += R"(","library":)";
    string_or_null(program.library);
    line_ += R"(,"library_stored":)";
    string_or_null(program.libraryStored);
    // The match is null when no LIB filter applied; otherwise it is true or false. The same
    // literal also opens the error member, and an error of 0 is written as null.
    line_ += !program.libraryFiltered ? R"(,"lib_matches":null,"error":)"
             : program.libraryMatches ? R"(,"lib_matches":true,"error":)"
                                      : R"(,"lib_matches":false,"error":)";
    line_ += program.error == 0 ? "null" : std::to_string(program.error);
    line_ += program.pakHint ? R"(,"pak_hint":true)" : R"(,"pak_hint":false)";
    line_ += program.listed ? R"(,"listed":true)" : R"(,"listed":false)";
    // Only a run with a baseline passes a change. `compare` returns an empty view for an unchanged
    // program, which gives `"change":null`, so every record of such a run carries the member.
    if (change) {
      line_ += R"(,"change":)";
      string_or_null(*change);
    }
    line_ += '}';
    sink_.write_line(line_);
  }

  // Written in `scan_ended` for each baseline program this scan never saw, from the earlier
  // report's own fields; an absent or empty library becomes null.
  void removed(const std::string& name, const BaselineProgram& old) override {
    line_.assign("{\"type\":\"removed\"");
    member(line_, "name", name);
    member(line_, "shown_name", old.shownName);
    member(line_, "code", static_cast<long>(old.code));
    member(line_, "status", old.status);
    member_or_null(line_, "library", old.library.value_or(""));
    member(line_, "change", kRemoved);
    line_ += '}';
    sink_.write_line(line_);
  }

  void summary(const std::string& summaryJson) override { sink_.write_line(summaryJson); }

 private:
  void string_or_null(std::string_view text) {
    if (text.empty()) {
      line_ += "null";
    } else {
      json::append_string(line_, text);
    }
  }
};

class CsvWriter final : public MachineReports::Writer {
 public:
  CsvWriter(LineSink& sink, bool withChange) : Writer(sink), withChange_(withChange) {}

  // The JSON header is ignored; the CSV header is the fixed column-name row, with a "change"
  // column only when a baseline is compared.
  void header(const std::string& /*headerJson*/) override {
    line_.clear();
    for (std::string_view name :
         {"name", "shown_name", "code", "path", "executable", "status", "library", "library_stored",
          "lib_matches", "error", "pak_hint", "listed"}) {
      csv_field(line_, name);
    }
    if (withChange_) csv_field(line_, "change");
    end_row();
  }

  void program(const ProgramRecord& program, std::string_view path,
               std::optional<std::string_view> change) override {
    line_.clear();
    csv_field(line_, program.name);
    csv_field(line_, program.shownName);
    csv_field(line_, std::to_string(program.code));
    csv_field(line_, path);
    csv_field(line_, program.executable ? "true" : "false");
    csv_field(line_, schema::status_name(program.status));
    csv_field(line_, program.library);
    csv_field(line_, program.libraryStored);
    // The CSV has no null, so "no filter applied" and "error 0" become empty fields.
    csv_field(line_, !program.libraryFiltered ? "" : program.libraryMatches ? "true" : "false");
    csv_field(line_, program.error == 0 ? std::string() : std::to_string(program.error));
    csv_field(line_, program.pakHint ? "true" : "false");
    csv_field(line_, program.listed ? "true" : "false");
    // Without a change (unchanged program) the field is empty.
    if (withChange_) csv_field(line_, change.value_or(""));
    end_row();
  }

 private:
  // Rows end in CR LF; the sink adds the LF.
  void end_row() {
    line_ += '\r';
    sink_.write_line(line_);
  }

  bool withChange_;
};

}  // namespace

// `baseline` may be null, meaning no comparison; when given it is not owned and is written to
// (`seen` flags) during the scan.
MachineReports::MachineReports(RunDescription run, FailOn failOn, Baseline* baseline)
    : run_(std::move(run)), failOn_(failOn), baseline_(baseline) {}

MachineReports::~MachineReports() = default;

// Formats other than JSON Lines and CSV are ignored here. Outputs must be added before
// `scan_started`, since a writer added later never receives the header.
void MachineReports::add_output(Format format, LineSink& sink) {
  if (format == Format::kJsonLines) {
    writers_.push_back(std::make_unique<JsonLinesWriter>(sink));
  } else if (format == Format::kCsv) {
    // A CSV report has the change column exactly when a baseline is present.
    writers_.push_back(std::make_unique<CsvWriter>(sink, baseline_ != nullptr));
  }
}

void MachineReports::scan_started(const ScanOptions& options) {
  started_ = true;
  const guardian::SystemIdentity& system = guardian::system_identity();
  std::string header = "{\"type\":\"header\"";
  member(header, "schema_version", schema::kVersion);
  key(header, "program");
  header += '{';
  member(header, "name", std::string_view("corveld"));
  member(header, "version", std::string_view(CORVELD_VERSION_TEXT));
  header += '}';
  key(header, "system");
  header += '{';
  member(header, "node", system.node);
  member(header, "number", static_cast<long>(system.number));
  member(header, "os", system.os);
  header += '}';
  member(header, "image", run_.image);
  member(header, "file_template", options.fileTemplate);
  member_or_null(header, "lib_template", options.libTemplate);
  key(header, "options");
  header += '{';
  member(header, "parameter_text", run_.parameterText);
  member(header, "show_all", options.showAll);
  member(header, "show_missing", options.showMissing);
  key(header, "fail_on");
  header += '[';
  // The fail-on kinds are written as received, comma-separated after the first.
  for (const std::string& kind : run_.failOn) {
    if (header.back() != '[') header += ',';
    json::append_string(header, kind);
  }
  header += ']';
  // "compare" is null without a baseline.
  member_or_null(header, "compare", baseline_ != nullptr ? baseline_->path : "");
  header += "}}";
  for (auto& writer : writers_) writer->header(header);
}

// The change of a program against the earlier report; nullopt without one.
std::string_view MachineReports::compare(const ProgramRecord& program) {
  // Programs are matched by name. A name absent from the baseline is added, and its library is
  // recorded as the "after" value.
  auto old = baseline_->programs.find(std::string(program.name));
  if (old == baseline_->programs.end()) {
    ++added_;
    changes_.push_back({kAdded, std::string(program.shownName), "", std::string(program.library)});
    return kAdded;
  }
  BaselineProgram& before = old->second;
  // Marks the earlier entry so `scan_ended` does not report it as removed.
  before.seen = true;
  // A library change takes precedence: a program whose library and status both changed is counted
  // and reported only as library_changed. A missing earlier library compares as empty.
  if (before.library.value_or("") != program.library) {
    ++libraryChanged_;
    changes_.push_back({kLibraryChanged, std::string(program.shownName),
                        before.library.value_or(""), std::string(program.library)});
    return kLibraryChanged;
  }
  const std::string_view status = schema::status_name(program.status);
  if (before.status != status) {
    ++statusChanged_;
    changes_.push_back(
        {kStatusChanged, std::string(program.shownName), before.status, std::string(status)});
    return kStatusChanged;
  }
  // An empty view means unchanged; `program_inspected` then keeps it as a present but empty
  // change.
  return {};
}

// A finding is what the report lists: a library line with its warning (one
// that passed the LIB filter), or a line for a file that could not be
// inspected.
bool MachineReports::is_finding(const ProgramRecord& program, std::string_view change) const {
  // With `changed` set, any change makes a finding, even for a program the report does not list.
  if (failOn_.changed && !change.empty()) return true;
  if (!program.listed) return false;
  // A missing or remote library counts only if the LIB filter was not applied or matched.
  // Wrong-code and error files count regardless.
  const bool passed = !program.libraryFiltered || program.libraryMatches;
  switch (program.status) {
    case ProgramStatus::kMissing:
      return failOn_.missing && passed;
    case ProgramStatus::kRemote:
      return failOn_.remote && passed;
    case ProgramStatus::kWrongCode:
    case ProgramStatus::kError:
      return failOn_.error;
    default:
      return false;
  }
}

void MachineReports::program_inspected(const ProgramRecord& program) {
  ++programs_;
  // The counts and the comparison run even with no writers, since the summary and `finding()`
  // depend on them.
  ++statusCounts_[static_cast<std::size_t>(program.status)];
  std::optional<std::string_view> change;
  if (baseline_ != nullptr) change = compare(program);
  if (is_finding(program, change.value_or(""))) finding_ = true;
  if (program.listed) {
    ++listed_;
    if (!program.library.empty()) {
      // The transparent hash finds the library by the record's view without building a string; a
      // new library gets the next index in `libraries_`, keeping first-seen order.
      auto at = libraryIndex_.find(program.library);
      if (at == libraryIndex_.end()) {
        at = libraryIndex_.emplace(std::string(program.library), libraries_.size()).first;
        libraries_.push_back({std::string(program.library), program.status, 0});
      }
      ++libraries_[at->second].programs;
    }
  }
  // The host path is computed only when some writer will use it, into a buffer reused across
  // programs.
  if (writers_.empty()) return;
  guardian::host_path_of(program.name, path_);
  for (auto& writer : writers_) writer->program(program, path_, change);
}

std::string MachineReports::summary_json(const ScanTotals& totals) const {
  std::string out = "{\"type\":\"summary\"";
  member(out, "errors", static_cast<long>(totals.errorFiles));
  key(out, "codes");
  out += '{';
  for (std::size_t row = 0; row < kProgramCodes.size(); ++row) {
    codes_member(out, std::to_string(kProgramCodes[row].code), totals.stats[row]);
  }
  out += '}';
  // Counts cover every inspected program, while "listed" and "libraries" cover only listed ones.
  member(out, "programs", programs_);
  member(out, "listed", listed_);
  key(out, "statuses");
  out += '{';
  for (ProgramStatus status : schema::kStatuses) {
    member(out, schema::status_name(status), statusCounts_[static_cast<std::size_t>(status)]);
  }
  out += '}';
  key(out, "libraries");
  out += '[';
  for (const Library& library : libraries_) {
    if (out.back() != '[') out += ',';
    out += '{';
    member(out, "name", library.name);
    member(out, "status", library_status_name(library.status));
    member(out, "programs", library.programs);
    out += '}';
  }
  out += ']';
  if (baseline_ != nullptr) {
    key(out, "changes");
    out += '{';
    member(out, kAdded, added_);
    member(out, kRemoved, removed_);
    member(out, kLibraryChanged, libraryChanged_);
    member(out, kStatusChanged, statusChanged_);
    out += '}';
  }
  // The run stops normally right after this record.
  member(out, "exit_status",
         static_cast<long>(exit_status_of(RunOutcome{
             .abnormal = false,
             .incomplete = guardian::run_record().incomplete(),
             .finding = finding_,
         })));
  out += '}';
  return out;
}

void MachineReports::scan_ended(const ScanTotals& totals) {
  if (baseline_ != nullptr) {
    // Removed programs are reported in the baseline's own order, each one that no scanned program
    // marked as seen.
    for (const std::string& name : baseline_->order) {
      const BaselineProgram& old = baseline_->programs.at(name);
      if (old.seen) continue;
      ++removed_;
      changes_.push_back({kRemoved, old.shownName, old.library.value_or(""), ""});
      // A removal is a finding only when `changed` is among the fail-on kinds.
      if (failOn_.changed) finding_ = true;
      for (auto& writer : writers_) writer->removed(name, old);
    }
  }
  const std::string summary = summary_json(totals);
  for (auto& writer : writers_) writer->summary(summary);
  // Set only after every writer got the summary.
  ended_ = true;
}

}  // namespace corveld
