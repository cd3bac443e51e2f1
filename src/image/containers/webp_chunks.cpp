/*
 * Reads and writes the RIFF container of WebP. The walker steps through the chunks after the file
 * header, as far as the RIFF size reaches. webpChunksFillingFile uses the walker to check that the
 * chunks exactly fill a file. The size and bytes functions build chunk and file headers, refusing
 * sizes that the 32-bit RIFF fields cannot carry.
 */
#include "image/containers/webp_chunks.h"

#include <algorithm>

#include "image/containers/byte_reader.h"
#include "image/containers/byte_writer.h"

namespace nft {

namespace {

constexpr std::uint64_t kFormTypeSize = 4;   // "WEBP", counted in the RIFF size
constexpr std::uint64_t kMaxRiffSize = 0xFFFFFFF6;  // 2^32 - 10
// The file header: "RIFF", the size of what follows it, "WEBP". A chunk
// header: its fourcc, then the size of its data.
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFormTypeAt = 8;
constexpr std::size_t kRiffCounted = kRiffSizeAt + 4;  // the RIFF size counts what comes after these bytes
constexpr std::size_t kFourccWidth = 4;
constexpr std::size_t kChunkSizeAt = kFourccWidth;
constexpr int kSizeFieldWidth = 4;

}  // namespace

bool isWebp(std::string_view bytes) {
  return bytes.size() >= kWebpHeaderSize && bytes.starts_with("RIFF") && bytes.substr(kFormTypeAt, kFourccWidth) == "WEBP";
}

WebpChunkWalker::WebpChunkWalker(std::string_view webp) : webp_(), at_(kWebpHeaderSize) {
  // For input that is not WebP, `webp_` stays empty, so the first call to next finds no room for a
  // chunk header.
  if (!isWebp(webp)) return;
  const std::size_t riffEnd = kRiffCounted + readLittleEndian(webp, kRiffSizeAt, kSizeFieldWidth);
  // A RIFF size of 100 in a 200-byte file limits the walk to the first 108 bytes; a file shorter
  // than that is walked only to its own end.
  webp_ = webp.substr(0, std::min(webp.size(), riffEnd));
}

std::optional<WebpChunk> WebpChunkWalker::next() {
  if (at_ + kWebpChunkHeaderSize > webp_.size()) return std::nullopt;
  const std::size_t length = readLittleEndian(webp_, at_ + kChunkSizeAt, kSizeFieldWidth);
  if (length > webp_.size() - at_ - kWebpChunkHeaderSize) return std::nullopt;
  // Chunks start at even offsets: an odd-sized one is followed by a pad byte.
  const std::size_t padded = std::min(kWebpChunkHeaderSize + length + (length & 1), webp_.size() - at_);
  const WebpChunk chunk{webp_.substr(at_, kFourccWidth), at_, padded, webp_.substr(at_ + kWebpChunkHeaderSize, length)};
  at_ += padded;
  return chunk;
}

std::optional<std::uint32_t> webpRiffSize(std::uint64_t chunksSize) {
  // Four is added for "WEBP", which the RIFF size counts along with the chunks.
  if (chunksSize > kMaxRiffSize - kFormTypeSize) return std::nullopt;
  return static_cast<std::uint32_t>(chunksSize + kFormTypeSize);
}

std::optional<std::uint32_t> webpChunkSize(std::uint64_t dataSize) {
  // The bound also leaves room for the form type and this chunk's header.
  if (dataSize > kMaxRiffSize - kFormTypeSize - kWebpChunkHeaderSize) return std::nullopt;
  return static_cast<std::uint32_t>(dataSize);
}

std::expected<std::string_view, std::string> webpChunksFillingFile(std::string_view webp) {
  if (!isWebp(webp) || kRiffCounted + readLittleEndian(webp, kRiffSizeAt, kSizeFieldWidth) != webp.size()) {
    return std::unexpected(std::string("its RIFF size does not match the file"));
  }
  std::size_t end = kWebpHeaderSize;
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) end = chunk->offset + chunk->size;
  if (end != webp.size()) return std::unexpected(std::string("WebP file with a malformed chunk"));
  return webp.substr(kWebpHeaderSize);
}

std::optional<std::string> webpChunkBytes(std::string_view fourcc, std::string_view data) {
  const auto size = webpChunkSize(data.size());
  if (!size) return std::nullopt;
  std::string chunk(fourcc);
  appendLittleEndian(chunk, *size, kSizeFieldWidth);
  chunk += data;
  // The size field counts only the data; the pad byte keeps the next chunk at an even offset.
  if (data.size() % 2 == 1) chunk += '\0';
  return chunk;
}

// The result is "RIFF", the size of everything after the size field, "WEBP", and then `chunks` as
// given.
std::optional<std::string> webpFileBytes(std::string_view chunks) {
  const auto size = webpRiffSize(chunks.size());
  if (!size) return std::nullopt;
  std::string file = "RIFF";
  appendLittleEndian(file, *size, kSizeFieldWidth);
  file += "WEBP";
  file += chunks;
  return file;
}

}  // namespace nft
