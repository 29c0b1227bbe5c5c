#include "launcher/sample_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace corveld {

namespace {

// Where the build puts the sample system, beside the program.
constexpr std::string_view kBesideProgram = "sample-system";

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The running program's own path, through the link the kernel keeps for it;
// empty when it cannot be read.
std::string own_path() {
  std::array<char, 4096> buffer{};
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

SampleCandidates sample_candidates(std::string_view exePath, std::string_view dataFromBin) {
  const std::size_t slash = exePath.rfind('/');
  const std::string dir(slash == std::string_view::npos ? "." : exePath.substr(0, slash));
  return SampleCandidates{dir + "/" + std::string(kBesideProgram),
                          dir + "/" + std::string(dataFromBin)};
}

std::optional<std::string> sample_system_path() {
  const std::string exePath = own_path();
  // Without the program's own place there is no sample system: the current
  // directory must not decide which system is scanned.
  if (exePath.empty()) return std::nullopt;
  const SampleCandidates candidates = sample_candidates(exePath, CORVELD_SAMPLE_FROM_BIN);
  return is_directory(candidates.besideProgram) ? candidates.besideProgram : candidates.installed;
}

}  // namespace corveld
