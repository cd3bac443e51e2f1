#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nft {

/// One chunk of a WebP file's RIFF container.
struct WebpChunk {
  std::string_view fourcc;
  std::size_t offset;  // where its fourcc stands
  std::size_t size;    // fourcc, size field, data and the pad byte of an odd size
  std::string_view data;
};

/// True when `bytes` begin as a WebP file: "RIFF", a size, "WEBP".
bool isWebp(std::string_view bytes);

/// Walks the chunks after the "WEBP" form type, within the RIFF size where
/// it is smaller than the data; a chunk that runs past it ends the walk.
/// Reads only inside `webp`; allocates nothing.
class WebpChunkWalker {
 public:
  explicit WebpChunkWalker(std::string_view webp);
  std::optional<WebpChunk> next();

 private:
  std::string_view webp_;
  std::size_t at_;
};

/// The RIFF size field of a WebP file whose chunks take `chunksSize` bytes
/// (it counts the "WEBP" form type too), or nothing past the container's
/// limit of 2^32 - 10, which keeps the whole file under 4 GiB.
std::optional<std::uint32_t> webpRiffSize(std::uint64_t chunksSize);

/// The size field of a chunk that carries `dataSize` bytes, or nothing when
/// a chunk that large would not fit in any WebP file.
std::optional<std::uint32_t> webpChunkSize(std::uint64_t dataSize);

}  // namespace nft
