/*
 * Builds the startup message as a byte string: a two-byte code, the default volume and subvolume,
 * the IN and OUT names in internal form, then the parameter text ending in a NUL. The OUT name is
 * resolved and converted through the platform calls. A parameter text too long for the message, or
 * an OUT name that cannot be converted, throws LaunchError.
 */
#include "launcher/startup_message.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "control/corveld.h"
#include "guardian/guardian.h"
#include "guardian/system.h"
#include "launcher/launch_error.h"
#include "util/printable.h"

namespace corveld {

namespace {

// Written high byte first as its 16-bit two's complement, so both leading bytes are 0xFF.
constexpr std::int16_t kStartupMessageCode = -1;

// Cuts text to width, then fills with blanks: "$DATA" at width 8 gives "$DATA" and three blanks.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// Bytes 2-17 of the startup message: the default volume and subvolume, eight
// bytes each, blank-padded.
std::string default_volume_bytes(std::string_view defaults) {
  // Before the dot is the volume, after it the subvolume: "$VOL.SUB" gives "$VOL" and four blanks,
  // then "SUB" and five blanks. With no dot, the subvolume is all blanks.
  const std::size_t dot = defaults.find('.');
  return padded(defaults.substr(0, dot), 8) +
         padded(dot == std::string_view::npos ? std::string_view() : defaults.substr(dot + 1), 8);
}

// Resolves the name to its full form, then converts it to internal form. An unknown node gets its
// own message, which names system.conf.
std::string internal_name(std::string_view name) {
  std::array<char, guardian::kMaxNameSize> full{};
  guardian::INT fullLength = 0;
  if (guardian::FILENAME_RESOLVE_(name, full, fullLength, 1) != 0) {
    throw LaunchError("not a valid Guardian file name for /OUT: " + printable::shown(name));
  }
  std::array<char, guardian::kInternalNameSize> internal{};
  const std::string_view resolved(full.data(), static_cast<std::size_t>(fullLength));
  const guardian::INT error = guardian::FILENAME_TO_OLDFILENAME_(resolved, internal);
  if (error == guardian::err::kUnknownNode) {
    const std::string_view node = resolved.substr(0, resolved.find('.'));
    throw LaunchError("/OUT " + printable::shown(name) + ": node " + printable::shown(node) +
                      " has no number in system.conf, so its files cannot be named in " +
                      "internal form");
  }
  if (error != 0) {
    throw LaunchError("not a usable Guardian file name for /OUT: " + printable::shown(name));
  }
  // The whole fixed-width area is returned, so OUT takes as many bytes as the padded IN name.
  return std::string(internal.data(), internal.size());
}

}  // namespace

std::string parameter_text(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string make_startup_message(const std::vector<std::string>& words,
                                 const std::optional<std::string>& outName) {
  const std::string parameterText = parameter_text(words);
  // Keeps one byte for the NUL that ends the message.
  const std::size_t limit = kStartupMessageSize - kStartupParamOffset - 1;
  if (parameterText.size() > limit) {
    throw LaunchError("parameter text too long: " + std::to_string(parameterText.size()) +
                      " bytes, at most " + std::to_string(limit) + " fit the startup message");
  }
  const std::string home = padded("$ZHOME", guardian::kInternalNameSize);
  std::string message;
  message += static_cast<char>((static_cast<std::uint16_t>(kStartupMessageCode) >> 8) & 0xFF);
  message += static_cast<char>(static_cast<std::uint16_t>(kStartupMessageCode) & 0xFF);
  message += default_volume_bytes(guardian::system_identity().defaultVolume);
  message += home;
  // With no OUT name, OUT repeats the IN name, "$ZHOME" padded with blanks.
  message += outName ? internal_name(*outName) : home;
  message += parameterText;
  message += '\0';
  return message;
}

}  // namespace corveld
