// The system's identity and how IMAGE/system.conf gives it: plain
// "key = value" lines, "#" starting a comment, keys in any case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guardian/guardian.h"

namespace guardian {

// The system version, a series letter and two numbers: H06.25.
struct OsVersion {
  char letter = 'H';
  int major = 6;
  int minor = 25;

  // Processor attribute 3 and TOSVERSION: the letter plus 10 in the high
  // byte, the first number in the low byte (H06.25 gives 0x5206).
  INT version_word() const { return static_cast<INT>(((letter + 10) << 8) | major); }
};

// The system's identity, with the values of a system without system.conf.
struct SystemIdentity {
  std::string node = "\\LOCAL";                      // with its backslash, upper case
  int number = 0;                                    // 0-254
  std::string os = "H06.25";                         // series letter and two numbers
  std::string defaultVolume = "$SYSTEM.SYSTEM";      // volume and subvolume, upper case
  std::vector<std::pair<std::string, int>> remotes;  // other nodes with numbers
  // Who makes and answers for the system's software, as an SBOM names them:
  // a name, and an e-mail address or a URL for reports of vulnerabilities
  // (empty when not given).
  std::string manufacturer;
  std::string manufacturerContact;

  OsVersion version() const;  // os, parsed
  // "$SYSTEM" and "SYSTEM" of defaultVolume (no subvolume without a dot).
  struct DefaultParts {
    std::string_view volume;
    std::string_view subvolume;
  };
  DefaultParts default_parts() const;
};

// "H06.25": a letter and two numbers of two digits each.
std::optional<OsVersion> parse_os_version(std::string_view text);

// "$VOL.SUBVOL" in upper case, or nothing when it is not a volume and
// subvolume.
std::optional<std::string> parse_default_volume(std::string_view text);

// The identity that the text of a system.conf gives, or the message that
// names the line at fault (path, line number, what is wrong, the line).
struct ConfResult {
  SystemIdentity identity;
  std::string error;  // empty when the text is good
};
ConfResult parse_system_conf(std::string_view text, std::string_view path);

}  // namespace guardian
