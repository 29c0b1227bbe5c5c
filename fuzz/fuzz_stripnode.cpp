// Arbitrary bytes as a file name to shorten, with output maxima of 36 and
// smaller. A result other than 0 leaves the output buffer untouched and the
// output length as it was (or 24 for an internal-form name); a result of 0
// stays within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "find/stripnode.h"
#include "guardian/system.h"
#include "tools/lib/image_writer.h"

namespace {

constexpr char kFill = '\x5a';
constexpr corveld::INT kLengthBefore = -7;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void strip_into(std::string_view name, std::size_t outMax) {
  std::vector<char> out(outMax, kFill);
  corveld::INT length = kLengthBefore;
  const corveld::INT error = corveld::STRIPMYNODENAME_(name, out, length);
  if (error == 0) {
    check(length >= 0 && static_cast<std::size_t>(length) <= outMax);
    check(static_cast<std::size_t>(length) <= name.size());
    return;
  }
  for (char c : out) check(c == kFill);
  check(length == kLengthBefore || length == 24);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string dir = (std::filesystem::temp_directory_path() / "corveld-fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  corveld::tools::ImageWriter image(dir);
  image.conf("node = \\SYS1\nnumber = 5\nremote = \\SYS2 17\n");
  image.file("$DATA.SUBV.FILE1", 100);
  if (!guardian::attach_system(dir).ok) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    strip_into({}, 36);
    return 0;
  }
  // The first byte picks a small output maximum; the rest is the name.
  const std::size_t small = data[0] % 40U;
  const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
  strip_into(name, 36);
  strip_into(name, small);
  return 0;
}
