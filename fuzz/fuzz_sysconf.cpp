// Arbitrary bytes as IMAGE/system.conf of a small image made once per
// process. Attaching must either refuse the file with one message that names
// it and a line, or take it and yield an identity that the name procedures
// agree with: a valid node name and number, distinct remotes, and the version
// word derived from the os line.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/system.h"
#include "tools/lib/image_writer.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

class ConfImage {
 public:
  ConfImage()
      : root_(std::filesystem::temp_directory_path() /
              ("corveld-fuzz-sysconf-" + std::to_string(::getpid()))) {
    corveld::tools::ImageWriter writer(root_);
    writer.dir("$SYSTEM.SYSTEM");
    conf_ = root_ / "system.conf";
  }
  ~ConfImage() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ConfImage(const ConfImage&) = delete;
  ConfImage& operator=(const ConfImage&) = delete;

  std::string root() const { return root_.string(); }
  std::string conf() const { return conf_.string(); }
  void hold(std::string_view bytes) const { corveld::tools::write_host_file(conf_, bytes); }

 private:
  std::filesystem::path root_;
  std::filesystem::path conf_;
};

bool valid_node_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 8 || name[0] != '\\') return false;
  if (name[1] < 'A' || name[1] > 'Z') return false;
  for (char c : name.substr(2)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string name_of(guardian::INT32 number) {
  std::array<char, 16> name{};
  guardian::INT length = 0;
  const guardian::INT error = guardian::NODENUMBER_TO_NODENAME_(number, name, length);
  check(error == 0 && length > 0 && static_cast<std::size_t>(length) <= name.size());
  return std::string(name.data(), static_cast<std::size_t>(length));
}

void check_identity() {
  const guardian::SystemIdentity& id = guardian::system_identity();
  check(valid_node_name(id.node));
  check(id.number >= 0 && id.number <= 254);
  check(name_of(id.number) == id.node);
  guardian::INT32 number = -1;
  check(guardian::NODENAME_TO_NODENUMBER_(id.node, number) == 0 && number == id.number);

  std::set<std::string> names{id.node};
  std::set<int> numbers{id.number};
  for (const auto& [remote, remoteNumber] : id.remotes) {
    check(valid_node_name(remote));
    check(remoteNumber >= 0 && remoteNumber <= 254);
    check(names.insert(remote).second && numbers.insert(remoteNumber).second);
    check(name_of(remoteNumber) == remote);
  }

  // The version word: the series letter plus 10 in the high byte.
  check(id.os.size() == 6);
  const auto word = static_cast<std::uint16_t>(guardian::TOSVERSION());
  check((word >> 8) == static_cast<unsigned>(id.os[0] + 10));

  // The default volume completes a partial name.
  std::array<char, guardian::kMaxNameSize> full{};
  guardian::INT fullLength = 0;
  check(guardian::FILENAME_RESOLVE_("PROG", full, fullLength, 1) == 0);
  const std::string resolved(full.data(), static_cast<std::size_t>(fullLength));
  check(resolved == id.node + "." + id.defaultVolume + ".PROG");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ConfImage image;
  image.hold(std::string_view(reinterpret_cast<const char*>(data), size));
  const guardian::AttachResult result = guardian::attach_system(image.root());
  if (result.ok) {
    check(result.message.empty());
    check_identity();
  } else {
    // One message naming the file, and the line at fault when the text was read.
    check(result.message.starts_with(image.conf() + ":"));
  }
  return 0;
}
