#include "util/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace nft {

namespace {

constexpr std::size_t kHugePage = 2u << 20;

std::size_t roundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

std::optional<ByteBuffer> ByteBuffer::allocate(std::size_t size) {
  ByteBuffer buffer;
  if (!buffer.allocateStorage(size)) return std::nullopt;
  return buffer;
}

bool ByteBuffer::allocateStorage(std::size_t size) {
  if (size == 0) return true;
  if (size < kHugePage) {
    data_ = static_cast<std::uint8_t*>(std::malloc(size));
    if (data_ == nullptr) return false;
    size_ = size;
    return true;
  }
  // One huge page more than needed lets the buffer start on a huge-page boundary.
  const std::size_t length = roundUp(size, kHugePage) + kHugePage;
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return false;
  mapping_ = mapping;
  mappingLength_ = length;
  const auto base = reinterpret_cast<std::uintptr_t>(mapping_);
  data_ = reinterpret_cast<std::uint8_t*>(roundUp(base, kHugePage));
  size_ = size;
  // A hint, fine if refused. It covers the whole mapping: advice on part of
  // it would split it in pieces that cannot be remapped as one.
  ::madvise(mapping_, mappingLength_, MADV_HUGEPAGE);
  return true;
}

bool ByteBuffer::grow(std::size_t size) {
  if (size <= size_) return true;
  if (mapping_ == nullptr && size < kHugePage) {
    void* larger = std::realloc(data_, size);
    if (larger == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(larger);
    size_ = size;
    return true;
  }
  if (mapping_ == nullptr) {
    auto larger = allocate(size);
    if (!larger) return false;
    if (size_ > 0) std::memcpy(larger->data_, data_, size_);
    *this = std::move(*larger);
    return true;
  }
  // The pages move to their new place without being copied; the offset of
  // the data inside the mapping stays the same.
  const std::size_t offset = static_cast<std::size_t>(data_ - static_cast<std::uint8_t*>(mapping_));
  const std::size_t length = roundUp(offset + size, kHugePage);
  void* moved = ::mremap(mapping_, mappingLength_, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  mapping_ = moved;
  mappingLength_ = length;
  data_ = static_cast<std::uint8_t*>(moved) + offset;
  size_ = size;
  return true;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappingLength_(std::exchange(other.mappingLength_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingLength_ = std::exchange(other.mappingLength_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { release(); }

void ByteBuffer::truncate(std::size_t size) {
  if (size < size_) size_ = size;
}

void ByteBuffer::release() {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, mappingLength_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappingLength_ = 0;
}

}  // namespace nft
