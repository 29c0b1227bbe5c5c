/*
 * Runs corveld two ways for the robustness tests, and gives small helpers over what a run leaves
 * behind. run_corveld_child forks and execs the built binary. Its standard input comes from
 * /dev/null, and its standard output and error go to files in a TempDir. The parent polls wait4
 * until the child ends, kills it once past the deadline, and reads the captured files back.
 * run_in_process attaches the image through guardian, sets the startup message, and points the
 * home terminal at a temporary file for one run_process call before restoring fd 1.
 */
#include "tests/robust/robust_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "control/corveld.h"
#include "guardian/system.h"
#include "launcher/launcher.h"
#include "tests/support/test_support.h"

namespace corveld::testing {

namespace fs = std::filesystem;

ChildRun run_corveld_child(const fs::path& image, const std::vector<std::string>& words,
                           std::chrono::seconds limit) {
  TempDir capture;
  const fs::path outPath = capture.path() / "out";
  const fs::path errPath = capture.path() / "err";
  std::vector<std::string> args{CORVELD_BINARY, "--system", image.string()};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // arg.data() yields the non-const char* execv wants, pointing into args, so args must outlive
  // the execv call; the trailing nullptr ends the list as execv requires.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  ChildRun run;
  const pid_t child = fork();
  // Only the child takes this branch: a failed open exits 126 and a failed execv 127, so the
  // parent sees those statuses instead of a corveld run.
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // When fork fails, the default ChildRun comes back: status -1, no signal and empty output.
  if (child < 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  rusage usage{};
  for (;;) {
    // WNOHANG lets the loop check the deadline between 5 ms sleeps; wait4 also fills usage with
    // the child's resource figures once it is reaped.
    const pid_t done = wait4(child, &raw, WNOHANG, &usage);
    if (done == child) break;
    // The timedOut flag makes SIGKILL go out only once, and the loop keeps waiting so the killed
    // child is still reaped.
    if (std::chrono::steady_clock::now() > deadline && !run.timedOut) {
      run.timedOut = true;
      kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal leaves status at -1 and records the signal instead.
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  // ru_maxrss is reported in kilobytes on Linux.
  run.peakRssKib = usage.ru_maxrss;
  run.out = read_file(outPath);
  run.err = read_file(errPath);
  return run;
}

InProcessRun run_in_process(const fs::path& image, const std::vector<std::string>& words,
                            const std::optional<std::string>& outName) {
  InProcessRun run;
  const guardian::AttachResult attached = guardian::attach_system(image.string());
  if (!attached.ok) {
    run.abnormal = true;
    run.out = attached.message;
    return run;
  }
  guardian::set_startup_message(make_startup_message(words, outName));
  TempDir capture;
  const fs::path path = capture.path() / "out";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  guardian::set_home_terminal_fd(fd);
  const guardian::ProcessEnd end = guardian::run_process(CORVELD);
  // The home terminal goes back to fd 1 before fd is closed, so guardian is not left writing to
  // the closed descriptor.
  guardian::set_home_terminal_fd(1);
  close(fd);
  run.abnormal = end.abnormal;
  run.record = end.record;
  run.out = read_file(path);
  return run;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    lines.emplace_back(text.substr(0, newline));
    // With no newline left, the whole rest is the last line: "a\n\nb" gives "a", "", "b", while
    // "a\n" gives only "a", with no empty line after it.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  }
  return lines;
}

std::map<fs::path, FileState> snapshot(const fs::path& root) {
  std::map<fs::path, FileState> files;
  // Keys are full paths under root, so two snapshots of the same root compare entry by entry; by
  // default the iterator does not descend into symlinked directories.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[entry.path()] = FileState{read_file(entry.path()), entry.last_write_time()};
    }
  }
  return files;
}

}  // namespace corveld::testing
