// The plan of a command line: what cannot work together is refused with one
// message before anything is read, and the rest is completed from the
// environment.
#include "launcher/plan.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/launch_error.h"

namespace corveld {
namespace {

// Sets a variable of the environment (or takes it away) for one scope.
class ScopedVariable {
 public:
  // The earlier value is read before anything changes, so the destructor can restore it. A null
  // value removes the variable rather than setting it, and setenv's third argument 1 overwrites a
  // value already there.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* before = getenv(name)) before_ = before;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the state found on entry: the saved value is put back, or the variable is removed if
  // it did not exist then. A variable a test only created therefore does not leak into later
  // tests.
  ~ScopedVariable() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // Copying is refused because two copies would each restore the variable when destroyed.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  // Only the pointer is kept, so the name's storage must outlive the object; every caller here
  // passes a string literal.
  const char* name_;
  // Empty means the variable was not set when the object was made.
  std::optional<std::string> before_;
};

// Builds an argc/argv pair the way a shell would: the program name comes first and a null pointer
// ends the array. For example {"x"} gives argc 2 and argv {"corveld", "x", nullptr}. The pointers
// point into the strings of words, which stay alive and unchanged until parsing returns.
RunPlan plan(std::vector<std::string> words) {
  words.insert(words.begin(), "corveld");
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return plan_of(parse_command_line(static_cast<int>(words.size()), argv.data()));
}

// The tail of every 'needs a template' refusal, written after the option that needs one.
constexpr std::string_view kNeedsTemplate =
    " needs a file-name template (none was given: in double quotes, a shell takes a $... out "
    "of it; put it in single quotes, as in corveld '$*.*.*')";

// Each case must throw LaunchError with exactly this text. A plan that returns normally is
// recorded as a failure. An exception of any other type escapes the loop and ends the test.
TEST(Plan, RefusesWhatCannotWorkTogether) {
  const ScopedVariable system("CORVELD_SYSTEM", "img");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An empty word stands where a template would go and counts as none given. The jobs cases sit
  // just outside the allowed range of 1 to 256.
  const Case cases[] = {
      {{"--format", "jsonl", "--format", "csv", "x"},
       "--format jsonl and --format csv both go to standard output; give one of them =FILE"},
      {{"/OUT $a.b.c/", "--format", "text", "--format", "dot", "x"},
       "--format text and --format dot both go to the /OUT file; give one of them =FILE"},
      {{"--fail-on", "changed", "x"}, "--fail-on changed needs --compare OLD.jsonl"},
      {{"--format", "jsonl=r.jsonl"}, "--format" + std::string(kNeedsTemplate)},
      {{"--fail-on", "missing", ""}, "--fail-on" + std::string(kNeedsTemplate)},
      {{"--compare", "old.jsonl"}, "--compare" + std::string(kNeedsTemplate)},
      {{"--explain", "", ""}, "--explain" + std::string(kNeedsTemplate)},
      {{"--format", "text=r.txt", "x"},
       "--format text takes no file: the text report goes to standard output or the /OUT file"},
      {{"--jobs", "0", "x"}, "--jobs needs a number from 1 to 256: 0"},
      {{"--jobs", "257", "x"}, "--jobs needs a number from 1 to 256: 257"},
  };
  for (const Case& c : cases) {
    try {
      plan(c.args);
      ADD_FAILURE() << "planned: " << ::testing::PrintToString(c.args);
    } catch (const LaunchError& error) {
      EXPECT_EQ(error.what(), c.message) << ::testing::PrintToString(c.args);
    }
  }
}

// Only a machine format without =FILE clears textShown; naming a file leaves the text report where
// it was. An empty command line plans normally because nothing in it needs a template.
TEST(Plan, TheTextKeepsItsPlaceUnlessAMachineFormatTakesItAndGatesFailOnNothing) {
  const ScopedVariable system("CORVELD_SYSTEM", "img");
  struct Case {
    std::vector<std::string> args;
    bool textShown;
    bool placeTaken;
    bool scanRequired;
  };
  const Case cases[] = {
      {{"x"}, true, true, false},
      {{"--format", "jsonl", "x"}, false, true, true},
      {{"--format", "jsonl=r.jsonl", "x"}, true, true, true},
      {{"--format", "text", "--format", "csv=r.csv", "x"}, true, true, true},
      {{"--explain", "x"}, true, true, true},
      {{"--compare", "old.jsonl", "x"}, true, true, true},
      {{"--fail-on", "any", "x"}, true, true, true},
      {{"--fail-on", "missing", "x"}, true, true, true},
      {{"--quiet", "x"}, true, true, true},
      {{"--progress", "never", "--reproducible", "x"}, true, true, false},
      {{}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunPlan planned = plan(c.args);
    EXPECT_EQ(planned.textShown, c.textShown);
    EXPECT_EQ(planned.placeTaken, c.placeTaken);
    EXPECT_EQ(planned.scanRequired, c.scanRequired);
    // A gate fails on a run that inspected nothing, whatever --fail-on names.
    EXPECT_EQ(planned.options.failOn.names(FindingKind::kEmpty), c.scanRequired);
  }
}

// Each row sets both variables and expects the command line to win over the environment. The last
// row shows an empty CORVELD_SYSTEM is harmless when --system is given.
TEST(Plan, ImageAndJobsFromTheCommandLineThenTheEnvironment) {
  struct Case {
    const char* system;  // CORVELD_SYSTEM
    const char* jobs;    // CORVELD_JOBS
    std::vector<std::string> args;
    std::string image;
    int plannedJobs;
  };
  const Case cases[] = {
      {"env-img", "3", {"x"}, "env-img", 3},
      {"env-img", "3", {"--system", "img", "-j", "5", "x"}, "img", 5},
      {"", "2", {"--system", "img", "x"}, "img", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Declared inside the loop, so each case's variables are restored before the next case sets
    // its own.
    const ScopedVariable system("CORVELD_SYSTEM", c.system);
    const ScopedVariable jobs("CORVELD_JOBS", c.jobs);
    const RunPlan planned = plan(c.args);
    EXPECT_EQ(planned.image, c.image);
    EXPECT_FALSE(planned.sampleImage);
    EXPECT_EQ(planned.options.jobs, c.plannedJobs);
  }
  // Without either, at least four.
  const ScopedVariable jobs("CORVELD_JOBS", nullptr);
  // Only a lower bound is checked for the default number of jobs.
  EXPECT_GE(plan({"--system", "img", "x"}).options.jobs, 4);
  // A wrong variable is refused by its name, unless --jobs overrides it.
  const ScopedVariable many("CORVELD_JOBS", "many");
  EXPECT_THROW(plan({"--system", "img", "x"}), LaunchError);
  EXPECT_EQ(plan({"--system", "img", "--jobs", "2", "x"}).options.jobs, 2);
}

// Here --quiet follows --progress always and still turns progress off; without --quiet the
// explicit mode is kept.
TEST(Plan, QuietMeansNoProgress) {
  const ScopedVariable system("CORVELD_SYSTEM", "img");
  EXPECT_EQ(plan({"--progress", "always", "--quiet", "x"}).progress, ProgressMode::kNever);
  EXPECT_EQ(plan({"--progress", "always", "x"}).progress, ProgressMode::kAlways);
}

}  // namespace
}  // namespace corveld
