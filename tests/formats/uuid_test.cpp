// The serial numbers' UUIDs: a name-based one is RFC 9562's version 5 (the
// same bytes as Python's uuid.uuid5), a random one has version 4, and both
// carry the RFC's variant.
#include "formats/uuid.h"

#include <gtest/gtest.h>

namespace corveld {
namespace {

// RFC 9562's DNS namespace, 6ba7b810-9dad-11d1-80b4-00c04fd430c8.
constexpr Uuid kDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

Uuid name_based(std::initializer_list<std::string_view> pieces) {
  NameBasedUuid uuid(kDns);
  for (const std::string_view piece : pieces) uuid.add(piece);
  return uuid.finish();
}

TEST(Uuid, NameBasedIsVersionFiveAndPiecesAreOneName) {
  // uuid.uuid5(uuid.NAMESPACE_DNS, "python.org")
  EXPECT_EQ(uuid_urn(name_based({"python.org"})), "urn:uuid:886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(name_based({"python", ".org"}), name_based({"python.org"}));
  EXPECT_NE(name_based({"python.org"}), name_based({"python.org."}));
}

TEST(Uuid, RandomKeepsItsBytesButVersionAndVariant) {
  Uuid ones{};
  ones.fill(0xFF);
  EXPECT_EQ(uuid_urn(random_uuid(ones)), "urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_urn(random_uuid(Uuid{})), "urn:uuid:00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace corveld
