// A bounds-checked, big-endian view over bytes read from a file. Every read
// names its offset and width; a field that does not lie wholly inside the
// view is absent (an empty optional), never a read past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace corveld::objinfo {

class BigEndianView {
 public:
  constexpr explicit BigEndianView(std::span<const char> bytes) : bytes_(bytes) {}

  constexpr std::size_t size() const { return bytes_.size(); }

  // True when [at, at + width) lies inside the view (no overflow on the way).
  constexpr bool holds(std::size_t at, std::size_t width) const {
    return at <= bytes_.size() && width <= bytes_.size() - at;
  }

  constexpr std::optional<std::uint16_t> u16(std::size_t at) const {
    auto value = unsigned_at(at, 2);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
  }
  constexpr std::optional<std::uint32_t> u32(std::size_t at) const {
    auto value = unsigned_at(at, 4);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  constexpr std::optional<std::uint64_t> u64(std::size_t at) const { return unsigned_at(at, 8); }

  // The bytes [at, at + width) as text.
  constexpr std::optional<std::string_view> text(std::size_t at, std::size_t width) const {
    if (!holds(at, width)) return std::nullopt;
    return std::string_view(bytes_.data() + at, width);
  }

 private:
  constexpr std::optional<std::uint64_t> unsigned_at(std::size_t at, std::size_t width) const {
    if (!holds(at, width)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[at + i]);
    }
    return value;
  }

  std::span<const char> bytes_;
};

// The ELF magic number that begins every native object file.
constexpr std::string_view kElfMagic{
    "\x7f"
    "ELF",
    4};

constexpr bool starts_with_elf_magic(const BigEndianView& view) {
  return view.text(0, kElfMagic.size()) == kElfMagic;
}

}  // namespace corveld::objinfo
