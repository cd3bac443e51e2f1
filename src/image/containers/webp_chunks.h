#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

inline constexpr std::size_t kWebpHeaderSize = 12;      // "RIFF", size, "WEBP"
inline constexpr std::size_t kWebpChunkHeaderSize = 8;  // fourcc, size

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

/// The chunks of a well-formed WebP file, everything after its header; they
/// must fill the RIFF size, and the RIFF size the file, exactly. Fails with
/// what does not hold together.
std::expected<std::string_view, std::string> webpChunksFillingFile(std::string_view webp);

/// A whole chunk with `fourcc` that carries `data`, padded to an even size;
/// nothing when it would not fit in any WebP file.
std::optional<std::string> webpChunkBytes(std::string_view fourcc, std::string_view data);

/// A WebP file made of `chunks`; nothing past the container's 4 GiB limit.
std::optional<std::string> webpFileBytes(std::string_view chunks);

}  // namespace nft
