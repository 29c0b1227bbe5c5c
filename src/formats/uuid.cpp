/*
 * Builds RFC 9562 UUIDs and their urn text: random bytes get version 4 stamped on, and
 * NameBasedUuid hashes the namespace bytes, then each added piece, in one SHA-1 context, keeping
 * the first 16 digest bytes with version 5 stamped.
 */
#include "formats/uuid.h"

#include <nettle/sha1.h>

#include <cstddef>

namespace corveld {

namespace {

Uuid with_version(Uuid bytes, std::uint8_t version) {
  // The version takes the high nibble of byte 6, and the variant sets the top two bits of byte 8
  // to 10.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | (version << 4));
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 9562 variant
  return bytes;
}

}  // namespace

Uuid random_uuid(Uuid bytes) {
  return with_version(bytes, 4);
}

std::string uuid_urn(const Uuid& uuid) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string urn = "urn:uuid:";
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) urn += '-';
    urn += kHex[uuid[i] >> 4];
    urn += kHex[uuid[i] & 0xF];
  }
  return urn;
}

struct NameBasedUuid::Hash {
  sha1_ctx context{};
};

NameBasedUuid::NameBasedUuid(const Uuid& space) : hash_(std::make_unique<Hash>()) {
  sha1_init(&hash_->context);
  sha1_update(&hash_->context, space.size(), space.data());
}

NameBasedUuid::~NameBasedUuid() = default;

void NameBasedUuid::add(std::string_view piece) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): nettle reads bytes
  sha1_update(&hash_->context, piece.size(), reinterpret_cast<const std::uint8_t*>(piece.data()));
}

Uuid NameBasedUuid::finish() {
  std::array<std::uint8_t, SHA1_DIGEST_SIZE> digest{};
  sha1_digest(&hash_->context, digest.size(), digest.data());
  Uuid uuid{};
  for (std::size_t i = 0; i < uuid.size(); ++i) uuid[i] = digest[i];
  return with_version(uuid, 5);
}

}  // namespace corveld
