// The launcher's run sequence: the command line turned into a plan, the plan
// into what a Guardian process receives when TACL runs it (a system, a
// default volume and a startup message), then the run and what it tells.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "control/banner.h"
#include "control/corveld.h"
#include "formats/change_text.h"
#include "formats/explain_text.h"
#include "formats/scan_recorder.h"
#include "formats/uuid.h"
#include "guardian/guardian.h"
#include "guardian/system.h"
#include "launcher/baseline_file.h"
#include "launcher/command_line.h"
#include "launcher/hints.h"
#include "launcher/messages.h"
#include "launcher/plan.h"
#include "launcher/progress.h"
#include "launcher/report_files.h"
#include "outfile/outfile.h"
#include "report/action.h"
#include "report/program_codes.h"
#include "report/scan_observer.h"

namespace corveld {

namespace {

// A standard descriptor that is closed gets /dev/null, read-only: a write to
// it fails and is reported, and no file of the run can take its number and
// receive the report or a message meant for it.
void reserve_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    util::UniqueFd opened(open("/dev/null", O_RDONLY | O_CLOEXEC));  // the lowest free number
    if (opened.get() == fd) {
      fcntl(opened.release(), F_SETFD, 0);
    }
  }
}

void print_version() {
  std::cout << "corveld " << CORVELD_VERSION_TEXT << " (" << kProgramName << ' ' << kProgramVersion
            << ", " << kProductNumber << ", " << kReleaseDate << ")\n";
}

// Attaches the plan's image; its canonical path, by which the reports name
// it whatever way led to it.
std::string attach_image(const RunPlan& plan) {
  const guardian::AttachResult attached = guardian::attach_system(plan.image, plan.options.volume);
  // An image that attaches without the volume leaves the volume at fault.
  if (!attached.ok && plan.options.volume && guardian::attach_system(plan.image).ok) {
    throw LaunchError("--volume: " + attached.message);
  }
  if (!attached.ok && plan.sampleImage) {
    throw LaunchError("no system image given (--system IMAGE or CORVELD_SYSTEM), and " +
                      attached.message);
  }
  if (!attached.ok) throw LaunchError(attached.message);
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(plan.image, error);
  return error ? plan.image : canonical.string();
}

// The earlier report that --compare names. Its reader quotes the file's
// name and bytes in its refusals as they are; they are shown printable here.
Baseline baseline_of(const std::string& path) {
  try {
    return read_baseline_file(path);
  } catch (const LaunchError& error) {
    throw LaunchError(shown(error.what()));
  }
}

// An earlier report of another system, or of other templates, holds other
// programs: compared, every one would show as added or removed, and a gate
// would pass or fail on that alone. Refused unless --compare-any takes it.
void check_baseline_fits(const Baseline& baseline, const RunPlan& plan) {
  if (plan.options.compareAny) return;
  const std::string refusal = "--compare " + shown(baseline.path) + ": the earlier report ";
  const std::string remedy = "; give --compare-any to compare them all the same";
  const std::string& node = guardian::system_identity().node;
  if (baseline.node && *baseline.node != node) {
    throw LaunchError(refusal + "was taken on " + shown(*baseline.node) + ", this system is " +
                      shown(node) + remedy);
  }
  const std::string text = parameter_text(plan.options.words);
  const std::string fileTemplate = resolve_template(text).resolved;
  const std::string libTemplate = lib_template(text);
  if (baseline.fileTemplate != fileTemplate || baseline.libTemplate.value_or("") != libTemplate) {
    const auto both = [](std::string_view file, std::string_view lib) {
      return shown(file) + (lib.empty() ? "" : ",LIB " + shown(lib));
    };
    throw LaunchError(refusal + "scanned " +
                      both(baseline.fileTemplate, baseline.libTemplate.value_or("")) +
                      ", this run " + both(fileTemplate, libTemplate) +
                      ": programs outside either would show as added or removed" + remedy);
  }
}

// The report's place: the program's OUT file (standard output or /OUT),
// through the program's own line writer, so that a machine report there is
// written line by line as the text is, stops on BREAK and ends in order when
// a pipe's reader goes away.
class OutFileSink final : public LineSink {
 public:
  void write_line(std::string_view line) override {
    if (!lost_) TWRITE(OUTFNUM, line);
  }
  void lose_report() override { lost_ = true; }
  bool lost() const { return lost_; }

 private:
  bool lost_ = false;
};

// The last second a document's date can name (9999-12-31T23:59:59Z).
constexpr std::int64_t kLastDocumentTime = 253402300799;

// What a reproducible report calls the image: the image itself, to which
// every path of the report is relative, so that two copies of one image in
// other places give the same bytes.
constexpr std::string_view kImageItself = ".";

// When a machine report is made, and a whole document's serial number. A
// reproducible report (SOURCE_DATE_EPOCH set, or --reproducible) has the
// time of SOURCE_DATE_EPOCH and no serial number here (the document derives
// one from what it holds), and names the image as kImageItself; else now
// and a random serial number. --reproducible without SOURCE_DATE_EPOCH is
// refused: the JSON Lines header is written before the first file is read,
// and the files' own times are those of the checkout or copy, so only the
// caller knows the time of the image's source.
void stamp_document(RunDescription& run, const RunPlan& plan) {
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0') {
    const std::string_view text(epoch);
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 0 ||
        seconds > kLastDocumentTime) {
      throw LaunchError("SOURCE_DATE_EPOCH needs a number of seconds since 1970 from 0 to " +
                        std::to_string(kLastDocumentTime) + ": " + shown(text));
    }
    run.documentTime = seconds;
    run.image = kImageItself;
    return;
  }
  if (plan.options.reproducible) {
    throw LaunchError(
        "--reproducible needs SOURCE_DATE_EPOCH, the time of the image's source in seconds "
        "since 1970 (for example SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)); nothing was "
        "scanned");
  }
  run.documentTime = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::random_device random;
  Uuid bytes{};
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  run.serialNumber = uuid_urn(random_uuid(bytes));
}

// The machine reports of the plan, each wired to its place.
class MachineOutputs {
 public:
  // Sets up the machine reports that the plan asks for, and the findings of
  // a gate; none for the operator's plain run.
  MachineOutputs(const RunPlan& plan, const std::string& imagePath, Baseline* baseline,
                 const std::vector<std::unique_ptr<ReportFile>>& files) {
    if (!plan.scanRequired) return;
    const RunOptions& options = plan.options;
    RunDescription run;
    run.options = options;
    run.image = imagePath;
    run.parameterText = parameter_text(options.words);
    // Every machine report says when it was taken.
    if (std::any_of(plan.options.outputs.begin(), plan.options.outputs.end(),
                    [](const OutputRequest& o) { return o.format->kind != FormatKind::kText; })) {
      stamp_document(run, plan);
    }
    reports_.emplace(std::move(run), baseline);
    // The summaries state the status the run ends with: the report files
    // are written out and synced between the orders in which the formats
    // end, so that one that failed counts for the summaries after it.
    reports_->set_outputs_whole([&files] {
      bool whole = true;
      for (const auto& file : files) whole = file->settle() && whole;
      return whole;
    });
    std::size_t nextFile = 0;
    for (const OutputRequest& output : plan.options.outputs) {
      if (output.format->kind == FormatKind::kText) continue;
      LineSink& place = output.file ? static_cast<LineSink&>(*files[nextFile++]) : outFile_;
      reports_->add_output(*output.format, output.choice, place);
    }
  }

  ScanRecorder* reports() { return reports_ ? &*reports_ : nullptr; }

  // Whether a format whose report went where the text report goes could not
  // allocate what it needed, and so that place lacks part of it.
  bool report_lost() const { return outFile_.lost(); }

 private:
  OutFileSink outFile_;
  std::optional<ScanRecorder> reports_;
};

// The program's own state, as a run that is not under way leaves it.
void forget_run_setup() {
  set_scan_observer(nullptr);
  set_dll_resolution(false);
  set_dll_tree(std::nullopt);
  set_report_lines_written(true);
}

// Runs the program, with the read-ahead and the progress display that the
// plan asks for.
guardian::ProcessEnd run_program(const RunPlan& plan) {
  guardian::set_home_terminal_fd(STDOUT_FILENO);
  guardian::set_read_ahead_jobs(plan.options.jobs);
  guardian::set_program_codes(program_codes());
  guardian::follow_links_out_of_image(plan.options.followOutside);
  const guardian::ElfProgramCodes elfCodes{elf_program_code(ElfClass::k32),
                                           elf_program_code(ElfClass::k64)};
  guardian::infer_codes_of_unlabelled_files(plan.options.inferCodes ? std::optional(elfCodes)
                                                                    : std::nullopt);
  const StandardErrorProgress progress(plan.progress, plan.options.outName.has_value());
  return guardian::run_process(CORVELD);
}

// The parameter text's form, after a refusal.
std::string parameter_usage() {
  return " (parameter text: " + std::string(kParameterSyntax) + ")";
}

// A run that must scan is refused before it starts when the program would
// not scan: its template cannot be resolved, or a word of its parameter
// text is no keyword.
void check_scan_possible(const RunPlan& plan) {
  if (!plan.scanRequired) return;
  const std::string text = parameter_text(plan.options.words);
  if (const std::optional<std::string> hint = template_hint(text)) throw LaunchError(*hint);
  if (const std::optional<std::string> word = refused_word(text)) {
    throw LaunchError("the parameter text was refused: " + *word + "; nothing was scanned" +
                      parameter_usage());
  }
}

// Whether the program scanned with the template: it was given, resolved,
// and the parameter text was taken.
bool template_searched(const std::string& text, const ResolvedTemplate& fileTemplate) {
  return !text.empty() && fileTemplate.error == guardian::err::kOk && !refused_word(text);
}

// What a run that ended in order tells beside its report: why it inspected
// no program file (always, for a scan that looked at nothing must not read
// as a clean one: that the template matched no file; for a gate, which
// fails on it, why the files found were passed over), and hints for a run
// that found nothing it could use (not with --quiet).
void tell_after_run(const RunPlan& plan, const guardian::ProcessEnd& end,
                    const ScanRecorder* reports) {
  if (end.abnormal || end.record.stoppedByBreak) return;
  const std::string text = parameter_text(plan.options.words);
  const ResolvedTemplate fileTemplate = resolve_template(text);
  const guardian::ScanProgress& progress = guardian::scan_progress();
  bool toldWhyNothing = false;
  if (template_searched(text, fileTemplate) && progress.filesFound == 0) {
    say("corveld: no file matches " + shown(fileTemplate.resolved));
    toldWhyNothing = true;
  } else if (reports != nullptr && reports->result().ended &&
             reports->result().finding_count(FindingKind::kEmpty) > 0) {
    say(nothing_inspected_note(progress, plan.options.inferCodes, reports->result().system.series));
    toldWhyNothing = true;
  }
  if (plan.options.quiet) return;
  if (const std::optional<std::string> hint = template_hint(text)) say("corveld: " + *hint);
  if (const std::optional<std::string> word = refused_word(text)) {
    say("corveld: the parameter text was refused: " + *word + parameter_usage());
  }
  if (toldWhyNothing) return;
  for (const std::optional<std::string>& hint :
       {unlabelled_copy_hint(progress, plan.options.inferCodes),
        code_zero_note(progress, plan.options.inferCodes)}) {
    if (hint) say(*hint);
  }
}

// Why --fail-on gives status 3: the kinds it names that the report lists,
// with their counts. An empty run has had its one line already.
void tell_findings(const ScanResult& result) {
  const RunOptions& options = result.run.options;
  FailOn named = options.failOn;
  named.remove(FindingKind::kEmpty);
  const std::string found = triggered_findings(result.findings, named);
  if (found.empty()) return;
  std::string kinds;
  for (const std::string& kind : options.failOnKinds) kinds += (kinds.empty() ? "" : ",") + kind;
  say("corveld: status 3: findings of kinds named by --fail-on " + kinds + ": " + found);
}

// Ends every report file: put in place when the scan reached its end, else
// the earlier file kept. A scan that found no file at all (the template
// matched none, or its directories could not be listed) replaces no earlier
// file either: a report of nothing is no successor to one of something.
// False when one that was to be kept was not whole.
bool finish_files(const std::vector<std::unique_ptr<ReportFile>>& files, bool scanned,
                  bool foundNothing) {
  bool whole = true;
  for (const auto& file : files) {
    if (scanned && foundNothing && file->replaces_earlier()) {
      say("corveld: " + shown(file->path()) +
          " was not written: the scan found no file; an earlier file of that name is left as "
          "it was");
      file->finish(false);
      continue;
    }
    whole = file->finish(scanned) && whole;
  }
  return whole;
}

ExitStatus run(const RunPlan& plan) {
  const std::string imagePath = attach_image(plan);
  check_scan_possible(plan);
  guardian::set_startup_message(make_startup_message(plan.options.words, plan.options.outName));
  // The outputs are refused before the earlier report is read, which may be
  // large; a refused earlier report removes their temporaries again.
  const std::vector<std::unique_ptr<ReportFile>> files = open_report_files(plan, plan.image);
  std::optional<Baseline> baseline;
  if (plan.options.compare) {
    baseline = baseline_of(*plan.options.compare);
    check_baseline_fits(*baseline, plan);
  }

  MachineOutputs outputs(plan, imagePath, baseline ? &*baseline : nullptr, files);
  ScanRecorder* reports = outputs.reports();
  if (reports != nullptr) set_scan_observer(reports);
  set_dll_resolution(plan.options.dlls);
  set_dll_tree(plan.options.dllsTree);
  set_report_lines_written(plan.textShown);
  const guardian::ProcessEnd end = run_program(plan);
  forget_run_setup();

  tell_after_run(plan, end, reports);
  // The process cannot say so in an output that takes no more lines.
  tell_end(end, plan.options.outName);
  if (outputs.report_lost()) {
    say("corveld: " +
        (plan.options.outName ? "the OUT file " + shown(*plan.options.outName)
                              : "standard output") +
        " did not take the whole report: out of memory");
  }
  // A report file is put in place only when the run went to its end: one
  // stopped by BREAK or abnormally ends with a status no summary states.
  const bool scanEnded = reports != nullptr && reports->result().ended;
  const bool scanned = scanEnded && !end.abnormal && !end.record.stoppedByBreak;
  if (reports != nullptr && reports->result().started && !scanned) {
    const std::string_view what = scanEnded ? "run" : "scan";
    for (const auto& file : files) {
      say("corveld: " + shown(file->path()) + " was not written: the " + std::string(what) +
          " stopped before its end; an earlier file of that name is left as it was");
    }
  }
  // The status is decided once, from every output, after the text report.
  // The FIFOs and devices beside it take their ends now; the files not yet
  // in place learn it before they are renamed: when something failed after
  // their summaries were written, they are written again as incomplete.
  bool lostSoFar = end.record.incomplete() || outputs.report_lost();
  if (scanned) reports->end_waiting(lostSoFar);
  if (scanned) {
    for (const auto& file : files) lostSoFar = !file->settle() || lostSoFar;
  }
  if (reports != nullptr && lostSoFar) reports->end_again_incomplete();
  const bool filesWhole = finish_files(files, scanned, guardian::scan_progress().filesFound == 0);
  if (reports != nullptr && !end.abnormal && !reports->result().started) {
    // Nothing was scanned: the report the options ask for does not exist.
    say("corveld: the parameter text was refused (see the usage); nothing was scanned");
    return ExitStatus::kLauncherError;
  }
  if (plan.options.explain && scanEnded) {
    for (const std::string& line : explanation_lines(reports->result())) say(line);
  }
  if (baseline && scanEnded) {
    if (plan.textShown) {
      tell_changes(reports->result());
    } else if (const std::optional<std::string> note = template_note(reports->result())) {
      say("corveld: " + shown(*note));
    }
  }
  const ExitStatus status = exit_status_of(RunOutcome{
      .abnormal = end.abnormal,
      .interrupted = end.record.stoppedByBreak,
      .incomplete = lostSoFar || !filesWhole,
      .finding = reports != nullptr && reports->result().finding(),
  });
  if (status == ExitStatus::kFinding) tell_findings(reports->result());
  return status;
}

}  // namespace

int launch(int argc, char** argv) {
  reserve_standard_descriptors();
  try {
    const CommandLine line = parse_command_line(argc, argv);
    if (line.help) {
      std::cout << usage_text();
      return static_cast<int>(ExitStatus::kNormal);
    }
    if (line.version) {
      print_version();
      return static_cast<int>(ExitStatus::kNormal);
    }
    return static_cast<int>(run(plan_of(line)));
  } catch (const LaunchError& error) {
    forget_run_setup();
    say("corveld: " + std::string(error.what()));
    return static_cast<int>(ExitStatus::kLauncherError);
  } catch (const std::bad_alloc&) {
    // Beyond the formats and the read-ahead, which go on without what they
    // could not allocate: the run stops, its report files removed (by their
    // owners' ends on the way here) and the earlier ones kept.
    forget_run_setup();
    say("corveld: out of memory; the run stopped before its end");
    return static_cast<int>(ExitStatus::kAbnormal);
  }
}

}  // namespace corveld
