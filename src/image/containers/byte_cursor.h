#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nft {

/// Reads big-endian fields one after another from untrusted bytes. A read
/// that would pass the end fails and leaves the cursor where it was, so
/// that a structure cut short gives nothing rather than bytes from past it.
class BigEndianCursor {
 public:
  explicit BigEndianCursor(std::string_view bytes) : bytes_(bytes) {}

  /// The next `width` bytes (at most 8) as an unsigned number; a width of
  /// 0 reads nothing and gives 0, as a field of size 0 in a box does.
  std::optional<std::uint64_t> read(std::size_t width) {
    if (width > sizeof(std::uint64_t) || width > left()) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = value << 8 | static_cast<unsigned char>(bytes_[at_ + k]);
    at_ += width;
    return value;
  }

  /// The next `count` bytes as they stand.
  std::optional<std::string_view> take(std::uint64_t count) {
    if (count > left()) return std::nullopt;
    const std::string_view taken = bytes_.substr(at_, count);
    at_ += count;
    return taken;
  }

  /// Passes over `count` bytes; false when fewer are left.
  bool skip(std::uint64_t count) { return take(count).has_value(); }

  /// What has not been read yet.
  std::string_view rest() const { return bytes_.substr(at_); }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace nft
