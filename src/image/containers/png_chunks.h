#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

inline constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

/// One chunk of a PNG file.
struct PngChunk {
  std::string_view type;  // four bytes
  std::size_t offset;     // where its length field stands
  std::size_t size;       // length, type, data and CRC
  std::string_view data;
};

/// Walks the chunks of a PNG file, all of them up to IEND (metadata may
/// come after the image data); a chunk that runs past the data ends the
/// walk. CRCs are not checked. Reads only inside `png`; allocates nothing.
class PngChunkWalker {
 public:
  explicit PngChunkWalker(std::string_view png);
  std::optional<PngChunk> next();

 private:
  std::string_view png_;
  std::size_t at_;
};

/// The length field of a chunk that carries `dataSize` bytes, or nothing
/// past the format's 2^31 - 1.
std::optional<std::uint32_t> pngChunkLength(std::uint64_t dataSize);

/// A whole chunk of `type` that carries `data`: length, type, data and the
/// CRC of type and data; nothing when the data is too large for a chunk.
std::optional<std::string> pngChunkBytes(std::string_view type, std::string_view data);

}  // namespace nft
