/*
 * Splits the bytes after a PNG signature into chunks, each a view into the input, and builds whole
 * chunks with their length field and CRC.
 */
#include "image/containers/png_chunks.h"

#include "image/containers/byte_reader.h"
#include "image/containers/byte_writer.h"
#include "util/crc32.h"

namespace nft {

PngChunkWalker::PngChunkWalker(std::string_view png)
    : png_(png), at_(png.starts_with(kPngSignature) ? kPngSignature.size() : png.size()) {}

std::optional<PngChunk> PngChunkWalker::next() {
  // Every chunk is framed by twelve bytes: a four-byte length, a four-byte type and a four-byte
  // CRC.
  if (at_ + 12 > png_.size()) return std::nullopt;
  const std::size_t length = readBigEndian(png_, at_, 4);
  if (length > png_.size() - at_ - 12) return std::nullopt;
  // An IHDR chunk with length 13, for example, gets size 25.
  const PngChunk chunk{png_.substr(at_ + 4, 4), at_, 12 + length, png_.substr(at_ + 8, length)};
  // After IEND the walker jumps to the end, so any bytes after IEND are never walked.
  at_ = chunk.type == "IEND" ? png_.size() : at_ + chunk.size;
  return chunk;
}

std::optional<std::uint32_t> pngChunkLength(std::uint64_t dataSize) {
  constexpr std::uint64_t kMaxChunkLength = 0x7FFFFFFF;
  if (dataSize > kMaxChunkLength) return std::nullopt;
  return static_cast<std::uint32_t>(dataSize);
}

std::optional<std::string> pngChunkBytes(std::string_view type, std::string_view data) {
  const auto length = pngChunkLength(data.size());
  if (!length) return std::nullopt;
  std::string chunk;
  appendBigEndian(chunk, *length, sizeof(*length));
  // The CRC covers the type as well as the data.
  const std::size_t typeAt = chunk.size();
  chunk += type;
  chunk += data;
  appendBigEndian(chunk, crc32(std::string_view(chunk).substr(typeAt)), sizeof(std::uint32_t));
  return chunk;
}

}  // namespace nft
