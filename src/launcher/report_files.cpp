#include "launcher/report_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "launcher/launch_error.h"
#include "launcher/messages.h"
#include "util/path_within.h"
#include "util/write_all.h"

namespace corveld {

namespace fs = std::filesystem;

namespace {

struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Identity&) const = default;
};

Identity identity_of(const struct stat& info) {
  return {info.st_dev, info.st_ino};
}

std::optional<struct stat> stat_of(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

// ---- Temporary files removed when a signal ends the process ----

// The temporaries of the run, for the signal handler; changed only with the
// signals blocked, so that the handler never sees it half changed.
std::vector<std::string>& temporaries() {
  static std::vector<std::string> paths;
  return paths;
}

// Every signal whose default action ends the process: a run that one of
// them ends leaves no temporary behind, whether someone sent it (SIGTERM,
// SIGUSR1, a timer's SIGALRM), a limit raised it (SIGXCPU, SIGXFSZ of
// `ulimit -f`) or the process failed (SIGABRT, SIGSEGV).
std::vector<int> ending_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT,
                              SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2,   SIGPIPE,
                              SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF,
                              SIGPOLL, SIGSYS,  SIGSTKFLT, SIGPWR};
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : ending_signals()) sigaddset(&set, signal);
  return set;
}

// Removes the temporaries, then lets the signal do what it does by default:
// the process ends as that signal ends it (its status, a core dump).
extern "C" void remove_temporaries_and_die(int signal) {
  for (const std::string& path : temporaries()) unlink(path.c_str());
  ::signal(signal, SIG_DFL);
  raise(signal);  // pending until the handler returns and unblocks it
}

// The handler goes in front of the default action only: a signal that the
// process was started to ignore stays ignored, and one that another part
// of the process already handles (a sanitizer's) keeps its handler. The
// host layer's own handlers, installed later, hand a signal on to it.
void install_removal_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_die;
  action.sa_mask = ending_set();  // one removal at a time
  for (const int signal : ending_signals()) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
        (previous.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

template <typename Change>
void change_temporaries(Change change) {
  static const sigset_t ending = ending_set();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &ending, &before);
  change(temporaries());
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// ---- Where a =FILE leads ----

struct Target {
  std::string path;  // as given
  std::string formatName;
  std::string directory;  // the resolved directory it is put in
  std::string resolved;   // directory + its name (a link's target for a link)
  std::optional<struct stat> existing;
};

[[noreturn]] void cannot_create(const Target& target, int error) {
  throw LaunchError("cannot create " + shown(target.path) + " for --format " + target.formatName +
                    ": " + std::strerror(error));
}

Target target_of(const OutputRequest& output) {
  Target target{*output.file, output.formatName, {}, {}, {}};
  std::string path = *output.file;
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // Written through the link, as a plain open would: the link stays.
    if (char* real = realpath(path.c_str(), nullptr); real != nullptr) {
      path = real;
      std::free(real);
    }
  }
  const fs::path given(path);
  std::string name = given.filename().string();
  const std::string parent = given.has_parent_path() ? given.parent_path().string() : ".";
  char* directory = realpath(parent.empty() ? "/" : parent.c_str(), nullptr);
  if (directory == nullptr) cannot_create(target, errno);
  target.directory = directory;
  std::free(directory);
  if (name.empty() || name == "." || name == "..") cannot_create(target, EISDIR);
  target.resolved = (target.directory == "/" ? "" : target.directory) + "/" + name;
  target.existing = stat_of(target.resolved);
  if (target.existing && S_ISDIR(target.existing->st_mode)) cannot_create(target, EISDIR);
  return target;
}

// ---- The image's directories and files ----

// Every directory of the image a file could belong to: the root, G and E,
// the nodes, volumes and subvolumes. What lies beneath the image's real path
// is the image's; a link out of the image belongs to it only where the run
// follows such links, and then only the directory it leads to, never the
// directories above it (a volume linked to "/" must not make every path the
// image's). The image has a fixed depth, so this lists volumes, never the
// files of a subvolume.
class ImageDirectories {
 public:
  ImageDirectories(const std::string& root, bool followOutside)
      : realRoot_(real_path_of(root)), followOutside_(followOutside) {
    add(root, false, Place::kInside);
    add_disks(fs::path(root) / "G", Place::kInside);
    std::error_code error;
    const fs::path others = fs::path(root) / "E";
    const Place nodes =
        add(others, fs::is_symlink(fs::symlink_status(others, error)), Place::kInside);
    if (nodes == Place::kNone) return;
    for (const fs::directory_entry& node : fs::directory_iterator(others, error)) {
      std::error_code linkError;
      const Place place = add(node.path(), node.is_symlink(linkError), nodes);
      if (place != Place::kNone) add_disks(node.path() / "G", place);
    }
  }

  // Whether directory (a real path) is in the image, or beneath it.
  bool holds(const std::string& directory) const {
    if (util::path_within(directory, realRoot_)) return true;
    const auto info = stat_of(directory);
    return info &&
           std::find(outside_.begin(), outside_.end(), identity_of(*info)) != outside_.end();
  }

  // Whether file is a disk file of the image under another name (a hard
  // link): looked for only when it has more than one name, on a device of
  // the image.
  bool has_file(const struct stat& file) const {
    if (!S_ISREG(file.st_mode) || file.st_nlink < 2) return false;
    if (std::none_of(directories_.begin(), directories_.end(),
                     [&](const Identity& d) { return d.dev == file.st_dev; })) {
      return false;
    }
    std::error_code error;
    for (const fs::path& directory : volumes_and_subvolumes_) {
      for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
        const auto info = stat_of(entry.path().string());
        if (info && identity_of(*info) == identity_of(file)) return true;
      }
    }
    return false;
  }

 private:
  static std::string real_path_of(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string result(real);
    std::free(real);
    return result;
  }

  // Where a directory of the image is: not one (no directory, or a link out
  // of the image that is not followed), inside the image's real path, or
  // outside it through a followed link.
  enum class Place { kNone, kInside, kOutside };

  // Adds a directory of the image, a link or not, below one at parent.
  Place add(const fs::path& directory, bool link, Place parent) {
    const auto info = stat_of(directory.string());
    if (!info || !S_ISDIR(info->st_mode)) return Place::kNone;
    const bool outside = (link || parent == Place::kOutside) &&
                         !util::path_within(real_path_of(directory.string()), realRoot_);
    if (outside) {
      if (!followOutside_) return Place::kNone;
      outside_.push_back(identity_of(*info));
    }
    directories_.push_back(identity_of(*info));
    return outside ? Place::kOutside : Place::kInside;
  }

  // A node's G: its volumes and their subvolumes.
  void add_disks(const fs::path& g, Place node) {
    std::error_code error;
    const Place disks = add(g, fs::is_symlink(fs::symlink_status(g, error)), node);
    if (disks == Place::kNone) return;
    for (const fs::directory_entry& volume : fs::directory_iterator(g, error)) {
      std::error_code linkError;
      const Place place = add(volume.path(), volume.is_symlink(linkError), disks);
      if (place == Place::kNone) continue;
      volumes_and_subvolumes_.push_back(volume.path());
      std::error_code inner;
      for (const fs::directory_entry& subvolume : fs::directory_iterator(volume.path(), inner)) {
        if (add(subvolume.path(), subvolume.is_symlink(linkError), place) != Place::kNone) {
          volumes_and_subvolumes_.push_back(subvolume.path());
        }
      }
    }
  }

  std::string realRoot_;
  bool followOutside_;
  std::vector<Identity> directories_;
  std::vector<Identity> outside_;  // reached through links out of the image, followed
  std::vector<fs::path> volumes_and_subvolumes_;
};

// ---- Refusals ----

void refuse_two_to_one_file(const std::vector<Target>& targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const bool sameFile = targets[i].existing && targets[j].existing &&
                            identity_of(*targets[i].existing) == identity_of(*targets[j].existing);
      if (sameFile || targets[i].resolved == targets[j].resolved) {
        throw LaunchError("two formats to one file: " + shown(targets[i].path));
      }
    }
  }
}

void refuse_standard_output(const RunPlan& plan, const std::vector<Target>& targets) {
  struct stat out {};
  if (plan.options.outName || !plan.placeTaken || fstat(STDOUT_FILENO, &out) != 0) return;
  for (const Target& target : targets) {
    if (target.existing && identity_of(*target.existing) == identity_of(out)) {
      throw LaunchError("--format " + target.formatName + "=" + shown(target.path) +
                        " is standard output, where the report goes; two formats to one "
                        "place are refused");
    }
  }
}

void refuse_image_files(const std::vector<Target>& targets, const std::string& imagePath,
                        bool followOutside) {
  if (targets.empty()) return;
  const ImageDirectories image(imagePath, followOutside);
  for (const Target& target : targets) {
    if (image.holds(target.directory) || (target.existing && image.has_file(*target.existing))) {
      throw LaunchError("--format " + target.formatName + "=" + shown(target.path) +
                        " is in the system image, which a run does not write to");
    }
  }
}

// ---- Opening ----

std::string temporary_name(const Target& target, unsigned number) {
  const std::string name = fs::path(target.resolved).filename().string();
  return target.directory + (target.directory == "/" ? "" : "/") + "." + name + ".corveld-" +
         std::to_string(getpid()) + "-" + std::to_string(number);
}

// A FIFO, socket or device is written directly. Opened without waiting: a
// FIFO that nobody reads is refused before the scan instead of holding the
// run at its open; the writes then wait for the reader as any pipe's do.
std::unique_ptr<ReportFile> open_directly(const Target& target) {
  util::UniqueFd fd(open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd && errno == ENXIO && S_ISFIFO(target.existing->st_mode)) {
    throw LaunchError("--format " + target.formatName + "=" + shown(target.path) +
                      " is a FIFO that no process reads; nothing was scanned");
  }
  if (!fd) cannot_create(target, errno);
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags == -1 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    cannot_create(target, errno);
  }
  return std::make_unique<ReportFile>(target.path, "", "", std::move(fd));
}

// The file that takes an earlier one's place keeps its owner, group and mode,
// as an editor's save does. An owner that cannot be given (another user's
// file, run by its group) stays the runner's; a group that cannot be given
// loses the group's rights beyond everyone's, so that nobody reads the new
// file who could not read the old one.
void keep_owner_and_mode(int fd, const struct stat& earlier) {
  mode_t mode = earlier.st_mode & 07777;
  const bool groupKept = fchown(fd, earlier.st_uid, earlier.st_gid) == 0 ||
                         fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) == 0;
  if (!groupKept) {
    const mode_t othersAsGroup = (mode & S_IRWXO) << 3U;
    mode = (mode & ~mode_t{S_IRWXG}) | (mode & othersAsGroup);
  }
  fchmod(fd, mode);
}

std::unique_ptr<ReportFile> open_target(const Target& target) {
  if (target.existing && !S_ISREG(target.existing->st_mode)) return open_directly(target);
  // A new name each try. A new file's mode is the umask's; the temporary of
  // one that replaces an earlier file is the owner's alone until it has the
  // earlier file's owner and mode.
  const mode_t mode = target.existing ? S_IRUSR | S_IWUSR : 0666;
  static std::minstd_rand numbers(std::random_device{}());
  for (int tries = 0; tries < 100; ++tries) {
    const std::string temporary = temporary_name(target, static_cast<unsigned>(numbers()));
    util::UniqueFd fd(open(temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode));
    if (!fd && errno == EEXIST) continue;
    if (!fd) cannot_create(target, errno);
    change_temporaries([&](std::vector<std::string>& all) { all.push_back(temporary); });
    if (target.existing) keep_owner_and_mode(fd.get(), *target.existing);
    return std::make_unique<ReportFile>(target.path, target.resolved, temporary, std::move(fd));
  }
  cannot_create(target, EEXIST);
}

}  // namespace

PlacingCalls& placing_calls() {
  static PlacingCalls calls{::fsync, ::close, ::rename};
  return calls;
}

ReportFile::ReportFile(std::string path, std::string target, std::string temporary,
                       util::UniqueFd fd)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(std::move(fd)) {}

ReportFile::~ReportFile() {
  if (!temporary_.empty()) finish(false);
}

void ReportFile::write_line(std::string_view line) {
  if (error_ != 0) return;
  if (line.size() >= kFlushSize) {
    // A long line (a page's data) goes out without a copy.
    flush();
    if (error_ == 0) error_ = util::write_all(fd_.get(), line);
    if (error_ == 0) written_ += static_cast<off_t>(line.size());
    synced_ = false;
    buffer_.push_back('\n');
    return;
  }
  buffer_.append(line).push_back('\n');
  if (buffer_.size() >= kFlushSize) flush();
}

bool ReportFile::flush() {
  if (error_ == 0 && !buffer_.empty()) {
    error_ = util::write_all(fd_.get(), buffer_);
    written_ += static_cast<off_t>(buffer_.size());
    synced_ = false;
  }
  buffer_.clear();
  return error_ == 0;
}

bool ReportFile::settle() {
  flush();
  if (error_ == 0 && !temporary_.empty() && !synced_) {
    if (placing_calls().fsync(fd_.get()) != 0) error_ = errno;
    synced_ = error_ == 0;
  }
  return error_ == 0;
}

// The memory is given back at once; what the file took is not put in place.
void ReportFile::lose_report() {
  if (error_ == 0) error_ = ENOMEM;
  std::string().swap(buffer_);
}

EndingOrder ReportFile::ending_order() const {
  return temporary_.empty() ? EndingOrder::kDirect : EndingOrder::kRewritable;
}

void ReportFile::ends_begin() {
  flush();
  endsFrom_ = written_;
}

bool ReportFile::rewind_ends() {
  if (temporary_.empty() || error_ != 0) return false;
  buffer_.clear();
  if (ftruncate(fd_.get(), endsFrom_) != 0 || lseek(fd_.get(), endsFrom_, SEEK_SET) != endsFrom_) {
    error_ = errno;
    return false;
  }
  written_ = endsFrom_;
  synced_ = false;
  return true;
}

bool ReportFile::finish(bool keep) {
  if (temporary_.empty()) {
    // Written directly: what went out stays.
    flush();
    if (const int closed = fd_.close_checked(placing_calls().close); error_ == 0) error_ = closed;
    if (error_ != 0) {
      say("corveld: " + shown(path_) +
          " could not take the whole report: " + std::strerror(error_));
    }
    return error_ == 0;
  }
  // On the disk before it takes the earlier file's place.
  if (keep) settle();
  if (const int closed = fd_.close_checked(placing_calls().close); error_ == 0) error_ = closed;
  if (keep && error_ == 0 && placing_calls().rename(temporary_.c_str(), target_.c_str()) != 0) {
    error_ = errno;
  }
  if (!keep || error_ != 0) unlink(temporary_.c_str());
  change_temporaries([&](std::vector<std::string>& all) { std::erase(all, temporary_); });
  temporary_.clear();
  if (keep && error_ != 0) {
    say("corveld: " + shown(path_) + " was not written: " + std::strerror(error_) +
        "; an earlier file of that name is left as it was");
  }
  return !keep || error_ == 0;
}

bool ReportFile::replaces_earlier() const {
  return !temporary_.empty() && stat_of(target_).has_value();
}

std::vector<std::unique_ptr<ReportFile>> open_report_files(const RunPlan& plan,
                                                           const std::string& imagePath) {
  std::vector<Target> targets;
  for (const OutputRequest& output : plan.options.outputs) {
    if (output.file) targets.push_back(target_of(output));
  }
  refuse_two_to_one_file(targets);
  refuse_standard_output(plan, targets);
  refuse_image_files(targets, imagePath, plan.options.followOutside);
  install_removal_handler();
  std::vector<std::unique_ptr<ReportFile>> files;
  files.reserve(targets.size());
  for (const Target& target : targets) files.push_back(open_target(target));
  return files;
}

}  // namespace corveld
