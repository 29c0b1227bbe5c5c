/*
 * Maps Guardian names onto an image's host tree and writes files, directories and system.conf
 * there, creating parent directories as needed; all file writes go through write_host_file and all
 * name-to-path mapping through host_path.
 */
#include "tools/lib/image_writer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace corveld::tools {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::vector<std::string> split_parts(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs while start <= size, so an empty name or a trailing dot yields a final empty
  // part: "" gives one empty part, and "$A." gives "$A" and "".
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    parts.emplace_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

}  // namespace

void write_host_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ImageWriter::ImageWriter(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_ / "G");
}

void ImageWriter::conf(std::string_view text) const {
  write_host_file(root_ / "system.conf", text);
}

fs::path ImageWriter::host_path(std::string_view guardianName, std::string_view label) const {
  std::vector<std::string> parts = split_parts(guardianName);
  fs::path path = root_;
  std::size_t i = 0;
  // A leading \NODE part moves the path under E/node, so "\FAR.$A.B.C" becomes root/E/far/G/a/b/c;
  // local names go straight under G.
  if (!parts.empty() && !parts[0].empty() && parts[0][0] == '\\') {
    path /= "E";
    path /= lower(parts[0].substr(1));
    ++i;
  }
  path /= "G";
  for (; i < parts.size(); ++i) {
    std::string part = lower(parts[i]);
    // The $ is dropped and the label joins only the last part: "$DATA.SUB.FILE" with label 800
    // gives G/data/sub/file,800.
    if (!part.empty() && part[0] == '$') part.erase(0, 1);
    if (i + 1 == parts.size() && !label.empty()) part += std::string(",") + std::string(label);
    path /= part;
  }
  return path;
}

fs::path ImageWriter::file(std::string_view guardianName, int fileCode,
                           std::string_view bytes) const {
  // File code 0 means no label, so the host name has no comma.
  fs::path path = host_path(guardianName, fileCode == 0 ? std::string() : std::to_string(fileCode));
  write_host_file(path, bytes);
  return path;
}

fs::path ImageWriter::file(std::string_view guardianName, int fileCode,
                           const std::vector<std::uint8_t>& bytes) const {
  return file(guardianName, fileCode,
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

fs::path ImageWriter::dir(std::string_view guardianName) const {
  fs::path path = host_path(guardianName);
  fs::create_directories(path);
  return path;
}

}  // namespace corveld::tools
