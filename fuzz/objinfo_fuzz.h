// The shared body of the inspector fuzz targets: the input becomes the whole
// content of one program file in a small image, attached once per process;
// the inspector reads it with every output passed, and the dynamic segment
// reader reads the same file.
#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "guardian/system.h"
#include "objinfo/dynamic.h"
#include "objinfo/objinfo.h"
#include "tools/lib/image_writer.h"

namespace corveld::fuzz {

class FuzzImage {
 public:
  FuzzImage()
      : root_(std::filesystem::temp_directory_path() /
              ("corveld-fuzz-" + std::to_string(::getpid()))) {
    tools::ImageWriter writer(root_);
    writer.conf("node = \\HOME\nnumber = 3\nremote = \\PROD 17\n");
    writer.dir("$ZRN1.LIB");
    file_ = writer.file(kName, 100);
    if (!guardian::attach_system(root_.string()).ok) __builtin_trap();
  }
  ~FuzzImage() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FuzzImage(const FuzzImage&) = delete;
  FuzzImage& operator=(const FuzzImage&) = delete;

  void hold(const std::uint8_t* data, std::size_t size) const {
    tools::write_host_file(file_, std::string_view(reinterpret_cast<const char*>(data), size));
  }

  static constexpr std::string_view kName = "$DATA.FUZZ.PROG";

 private:
  std::filesystem::path root_;
  std::filesystem::path file_;
};

// The dynamic segment reader keeps its bounds whatever the file says, and
// a list that is not read holds nothing.
inline void check_dynamic_list(const objinfo::DynamicList& list) {
  if (list.needs.size() > objinfo::kMaxNeeds) __builtin_trap();
  if (list.searchList.size() > objinfo::kMaxDynamicString) __builtin_trap();
  for (const std::string& need : list.needs) {
    if (need.empty() || need.size() > objinfo::kMaxDynamicString) __builtin_trap();
  }
  if (list.status != objinfo::DynamicStatus::kRead && (!list.needs.empty() || list.hasSearchList)) {
    __builtin_trap();
  }
  if (list.status == objinfo::DynamicStatus::kInvalid && list.problem.empty()) __builtin_trap();
  if (guardian::host_counters().openFiles != 0) __builtin_trap();
}

// Runs one inspector over the input. A crash, an out-of-range length, a
// result other than 0, -1 or a Guardian error, or a file left open stops
// the run.
inline int inspect_input(INT (*inspector)(const ObjInfoParams&), const std::uint8_t* data,
                         std::size_t size) {
  static const FuzzImage image;
  image.hold(data, size);
  std::array<char, guardian::kMaxNameSize> library{};
  INT length = 0, executable = 0, count = 0, flag1 = 0, flag2 = 0, flag3 = 0;
  const INT result = inspector({.FNAME = FuzzImage::kName,
                                .FNUM = -1,
                                .LIBNAME = library,
                                .LIBNAMELEN = &length,
                                .ISEXECUTABLE = &executable,
                                .ATTRCOUNT = &count,
                                .ATTRFLAG1 = &flag1,
                                .ATTRFLAG2 = &flag2,
                                .ATTRFLAG3 = &flag3});
  if (length < 0 || length > static_cast<INT>(library.size())) __builtin_trap();
  if (result < -1) __builtin_trap();
  if (result != 0 && length != 0) __builtin_trap();
  if (guardian::host_counters().openFiles != 0) __builtin_trap();
  check_dynamic_list(objinfo::read_dynamic_list(FuzzImage::kName));
  return 0;
}

}  // namespace corveld::fuzz
