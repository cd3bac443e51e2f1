#include "util/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace nft {

ByteBuffer::ByteBuffer(std::size_t size)
    : data_(nullptr, Release{size}), size_(size) {
  if (size == 0) return;
  void* p = std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  data_.reset(static_cast<std::uint8_t*>(p));
}

ByteBuffer ByteBuffer::copyOf(std::string_view bytes) {
  ByteBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return buffer;
}

void ByteBuffer::truncate(std::size_t size) {
  if (size < size_) size_ = size;
}

void ByteBuffer::Release::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace nft
