#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace nft {

/// An owned run of bytes whose storage is allocated without being cleared,
/// so that filling it (from a file or a cipher) is the first and only write.
/// Blocks and decrypted images can be tens of MiB: nothing here copies them.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  /// A buffer of `size` bytes with unspecified contents.
  explicit ByteBuffer(std::size_t size);
  static ByteBuffer copyOf(std::string_view bytes);

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Cuts the visible length down to `size` (at most the current size).
  void truncate(std::size_t size);

  std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(data()), size_};
  }

 private:
  struct Release {
    std::size_t capacity;
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Release> data_{nullptr, Release{0}};
  std::size_t size_ = 0;
};

}  // namespace nft
