#pragma once

#include <cstddef>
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

}  // namespace nft
