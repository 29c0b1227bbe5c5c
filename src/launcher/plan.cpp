#include "launcher/plan.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "launcher/launch_error.h"
#include "launcher/messages.h"
#include "launcher/sample_path.h"

namespace corveld {

namespace {

constexpr int kMaxJobs = 256;

int jobs_from(std::string_view text, std::string_view source) {
  int jobs = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || jobs > kMaxJobs) {
      jobs = 0;
      break;
    }
    jobs = jobs * 10 + (c - '0');
  }
  if (jobs < 1 || jobs > kMaxJobs) {
    throw LaunchError(std::string(source) + " needs a number from 1 to " +
                      std::to_string(kMaxJobs) + ": " + shown(text));
  }
  return jobs;
}

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Reads wait on the disk more than on the processor, so even a small machine
// keeps four going.
int read_jobs(const CommandLine& line) {
  if (line.jobs) return jobs_from(*line.jobs, "--jobs");
  if (const char* env = environment("CORVELD_JOBS")) return jobs_from(env, "CORVELD_JOBS");
  constexpr unsigned kAtLeast = 4;
  return static_cast<int>(
      std::clamp(std::thread::hardware_concurrency(), kAtLeast, static_cast<unsigned>(kMaxJobs)));
}

std::string place_of(const RunOptions& options) {
  return options.outName ? "the /OUT file" : "standard output";
}

// Refuses what cannot work together.
void check_outputs(const RunOptions& options) {
  const OutputRequest* atPlace = nullptr;
  for (const OutputRequest& output : options.outputs) {
    if (output.file) continue;
    if (atPlace != nullptr) {
      throw LaunchError("--format " + atPlace->formatName + " and --format " + output.formatName +
                        " both go to " + place_of(options) + "; give one of them =FILE");
    }
    atPlace = &output;
  }
  for (const FindingKind kind : {FindingKind::kChanged, FindingKind::kNew}) {
    if (options.failOn.names(kind) && !options.compare) {
      throw LaunchError("--fail-on " + std::string(finding_name(kind)) +
                        " needs --compare OLD.jsonl");
    }
  }
  if (options.failOn.names(FindingKind::kNew) && options.failOn.names(FindingKind::kRemoteAbsent)) {
    throw LaunchError(
        "--fail-on new takes no remote_absent: an earlier report does not say whether a remote "
        "library was absent on its node");
  }
  if (!options.dlls &&
      std::find(options.failOnKinds.begin(), options.failOnKinds.end(),
                finding_name(FindingKind::kMissingDll)) != options.failOnKinds.end()) {
    throw LaunchError("--fail-on missing_dll needs --dlls");
  }
  if (options.compareAny && !options.compare) {
    throw LaunchError("--compare-any needs --compare OLD.jsonl");
  }
}

// The first option that makes the run a gate, which must scan and inspect
// a program file (a machine format, --fail-on, --compare, --explain,
// --quiet); empty for the operator's plain run.
std::string_view scan_option(const RunOptions& options) {
  const bool machine =
      std::any_of(options.outputs.begin(), options.outputs.end(),
                  [](const OutputRequest& o) { return o.format->kind != FormatKind::kText; });
  if (machine) return "--format";
  if (!options.failOn.none()) return "--fail-on";
  if (options.compare) return "--compare";
  if (options.explain) return "--explain";
  if (options.quiet) return "--quiet";
  return {};
}

// A parameter text without a word: the empty word that a shell leaves of
// "$system" in double quotes counts as none.
bool no_template(const RunOptions& options) {
  return std::all_of(options.words.begin(), options.words.end(),
                     [](const std::string& word) { return word.empty(); });
}

}  // namespace

RunPlan plan_of(const CommandLine& line) {
  const RunOptions& options = line.options;
  check_outputs(options);
  const std::string_view scanOption = scan_option(options);
  if (!scanOption.empty() && no_template(options)) {
    throw LaunchError(std::string(scanOption) +
                      " needs a file-name template (none was given: in double quotes, a "
                      "shell takes a $... out of it; put it in single quotes, as in corveld "
                      "'$*.*.*')");
  }
  RunPlan plan;
  plan.options = options;
  plan.options.jobs = read_jobs(line);
  if (options.system) {
    plan.image = *options.system;
  } else if (const char* env = environment("CORVELD_SYSTEM")) {
    plan.image = env;
  } else {
    std::optional<std::string> sample = sample_system_path();
    if (!sample) {
      throw LaunchError(
          "no system image given: name one with --system IMAGE (or CORVELD_SYSTEM); the "
          "program cannot find its own place (/proc/self/exe), so it has no sample system");
    }
    plan.image = std::move(*sample);
    plan.sampleImage = true;
  }
  // The sample system is read only however it is named: an /OUT file would
  // be left behind in the package's data when the package is removed.
  if (options.outName && (plan.sampleImage || is_sample_system(plan.image))) {
    throw LaunchError(
        "the sample system is the package's data: copy it and give the copy with --system DIR");
  }
  // The text report keeps its place unless a machine format takes it.
  plan.textShown = std::none_of(
      options.outputs.begin(), options.outputs.end(),
      [](const OutputRequest& o) { return !o.file && o.format->kind != FormatKind::kText; });
  plan.placeTaken = plan.textShown || std::any_of(options.outputs.begin(), options.outputs.end(),
                                                  [](const OutputRequest& o) { return !o.file; });
  plan.progress = options.quiet ? ProgressMode::kNever : line.progress;
  plan.scanRequired = !scanOption.empty();
  // A gate cannot pass on nothing: a run that inspected no program file
  // fails it, whatever kinds --fail-on names.
  if (plan.scanRequired) plan.options.failOn.add(FindingKind::kEmpty);
  return plan;
}

}  // namespace corveld
