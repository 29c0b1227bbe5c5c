// Writing system images: the directory tree of a NonStop system's disks as the
// Guardian host layer reads it (IMAGE/G/volume/subvolume/file,code).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corveld::tools {

class ImageWriter {
 public:
  // Creates the image directory (and its parents) when missing.
  explicit ImageWriter(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // Writes IMAGE/system.conf with the given text.
  void conf(std::string_view text) const;

  // The host path of a Guardian file: "$DATA.SUB.FILE" or "\NODE.$DATA.SUB.FILE"
  // (a node other than the local one goes under E/node). A label ",code" or
  // ",type,code" is appended when `label` is not empty. Names are written in
  // lower case, as the platform's Unix view shows them.
  std::filesystem::path host_path(std::string_view guardianName, std::string_view label = {}) const;

  // Writes a file with the given bytes and file code (0: no label).
  std::filesystem::path file(std::string_view guardianName, int fileCode,
                             std::string_view bytes = {}) const;
  std::filesystem::path file(std::string_view guardianName, int fileCode,
                             const std::vector<std::uint8_t>& bytes) const;

  // Creates a volume or subvolume directory: "$DATA" or "$DATA.SUB".
  std::filesystem::path dir(std::string_view guardianName) const;

 private:
  std::filesystem::path root_;
};

// Writes bytes to a host path, creating parent directories.
void write_host_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corveld::tools
