// UUIDs of whole documents (RFC 9562): a random one (version 4), or one
// derived from a name (version 5, SHA-1), so that the same content gives the
// same serial number and other content another; written as urn:uuid:.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corveld {

using Uuid = std::array<std::uint8_t, 16>;

// The 16 bytes of any source as a random UUID: its version and variant set.
Uuid random_uuid(Uuid bytes);

// "urn:uuid:" and the UUID in lower-case hex, 8-4-4-4-12.
std::string uuid_urn(const Uuid& uuid);

// A name-based UUID of version 5 in a namespace, the name given in pieces.
class NameBasedUuid {
 public:
  explicit NameBasedUuid(const Uuid& space);
  ~NameBasedUuid();
  NameBasedUuid(const NameBasedUuid&) = delete;
  NameBasedUuid& operator=(const NameBasedUuid&) = delete;

  void add(std::string_view piece);
  Uuid finish();

 private:
  struct Hash;
  std::unique_ptr<Hash> hash_;
};

}  // namespace corveld
