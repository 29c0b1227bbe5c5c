#include "launcher/sample_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The directory the running program lies in; empty when unknown.
std::string own_directory() {
  const std::string exePath = own_path();
  const std::size_t slash = exePath.rfind('/');
  return slash == std::string::npos ? std::string() : exePath.substr(0, slash);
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

bool is_sample_system(const std::string& image) {
  const std::string exePath = own_path();
  struct stat given {};
  if (exePath.empty() || stat(image.c_str(), &given) != 0) return false;
  const SampleCandidates candidates = sample_candidates(exePath, CORVELD_SAMPLE_FROM_BIN);
  for (const std::string& sample : {candidates.besideProgram, candidates.installed}) {
    struct stat info {};
    if (stat(sample.c_str(), &info) == 0 && same_file(info, given)) return true;
  }
  return false;
}

std::string report_schema_path() {
  constexpr std::string_view kSchema = "report.schema.json";
  const std::string dir = own_directory();
  if (dir.empty()) return std::string(kSchema) + " (installed with the program)";
  const std::filesystem::path beside = std::filesystem::path(dir) / kSchema;
  struct stat info {};
  if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return beside.string();
  return (std::filesystem::path(dir) / CORVELD_DATA_FROM_BIN / kSchema).lexically_normal().string();
}

}  // namespace corveld
