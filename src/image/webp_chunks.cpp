/*
 * Recognises WebP by its RIFF/WEBP header and walks its chunks only inside the size the RIFF
 * header declares. It also computes RIFF and chunk size fields, giving nothing when they would
 * pass the RIFF maximum.
 */
#include "image/webp_chunks.h"

#include <algorithm>

#include "image/byte_reader.h"

namespace nft {

namespace {

constexpr std::size_t kHeaderSize = 12;  // "RIFF", size, "WEBP"
constexpr std::uint64_t kFormTypeSize = 4;   // "WEBP", counted in the RIFF size
constexpr std::uint64_t kChunkHeaderSize = 8;  // fourcc, size
constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFF6;  // 2^32 - 10

}  // namespace

bool isWebp(std::string_view bytes) {
  return bytes.size() >= kHeaderSize && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

// For non-WebP input webp_ stays empty, so next() returns nothing at once.
WebpChunkWalker::WebpChunkWalker(std::string_view webp) : webp_(), at_(kHeaderSize) {
  if (!isWebp(webp)) return;
  // The RIFF size counts from byte 8. A size of 100 ends the data at 108, or sooner when the file
  // is shorter.
  const std::size_t riffEnd = std::size_t{8} + readLittleEndian(webp, 4, 4);
  webp_ = webp.substr(0, std::min(webp.size(), riffEnd));
}

std::optional<WebpChunk> WebpChunkWalker::next() {
  if (at_ + 8 > webp_.size()) return std::nullopt;
  const std::size_t length = readLittleEndian(webp_, at_ + 4, 4);
  // A chunk whose declared length runs past the data ends the walk.
  if (length > webp_.size() - at_ - 8) return std::nullopt;
  // Odd lengths gain one pad byte (length 5 gives 14), clipped to the data so a final unpadded
  // chunk still counts.
  const std::size_t padded = std::min(8 + length + (length & 1), webp_.size() - at_);
  const WebpChunk chunk{webp_.substr(at_, 4), at_, padded, webp_.substr(at_ + 8, length)};
  at_ += padded;
  return chunk;
}

std::optional<std::uint32_t> webpRiffSize(std::uint64_t chunksSize) {
  if (chunksSize > kMaxRiffSize - kFormTypeSize) return std::nullopt;
  return static_cast<std::uint32_t>(chunksSize + kFormTypeSize);
}

std::optional<std::uint32_t> webpChunkSize(std::uint64_t dataSize) {
  // Leaves room for the chunk header and form type, so the RIFF size stays within its maximum.
  if (dataSize > kMaxRiffSize - kFormTypeSize - kChunkHeaderSize) return std::nullopt;
  return static_cast<std::uint32_t>(dataSize);
}

}  // namespace nft
