#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nft {

/// An owned run of bytes whose storage is allocated without being cleared,
/// so that filling it (from a file or a cipher) is the first and only write.
/// Blocks and decrypted images can be hundreds of MiB: nothing here copies
/// them, and large buffers live in memory mapped for huge pages, since
/// faulting in fresh memory page by page costs more than the work done on it.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  /// A buffer of `size` bytes with unspecified contents, or nothing when
  /// the memory cannot be had.
  static std::optional<ByteBuffer> allocate(std::size_t size);

  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Cuts the visible length down to `size` (at most the current size).
  void truncate(std::size_t size);
  /// Makes the buffer `size` bytes long (at least the current size),
  /// keeping its bytes; false, with the buffer unchanged, when the memory
  /// cannot be had. A large buffer is moved by remapping, not copied.
  bool grow(std::size_t size);

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  void release();
  bool allocateStorage(std::size_t size);

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // set when the storage is a mapping of its own
  std::size_t mappingLength_ = 0;
};

}  // namespace nft
