#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

inline constexpr unsigned char kGifCommentLabel = 0xFE;
inline constexpr unsigned char kGifApplicationLabel = 0xFF;

/// One extension block of a GIF file (introducer 0x21).
struct GifExtension {
  unsigned char label;           // 0xFE a comment, 0xFF an application extension, ...
  std::size_t offset;            // where its introducer stands
  std::size_t size;              // introducer, label, its data sub-blocks and their terminator
  std::string_view subBlocks;    // the data sub-blocks, each with its size byte, without the terminator
};

/// Walks the extension blocks of a GIF file in file order, passing over the
/// screen's and each image's colour table and each image's data; the
/// trailer, or a block that runs past the data or has an unknown
/// introducer, ends the walk. Reads only inside `gif`; allocates nothing.
class GifExtensionWalker {
 public:
  explicit GifExtensionWalker(std::string_view gif);
  std::optional<GifExtension> next();

 private:
  /// The end of the sub-blocks that start at `at` (after their terminator),
  /// or nothing when they run past the data.
  std::optional<std::size_t> endOfSubBlocks(std::size_t at) const;
  /// Past an image descriptor at `at_`: false when it runs past the data.
  bool skipImage();

  std::string_view gif_;
  std::size_t at_;
};

/// The data of `subBlocks` (as GifExtension holds them) joined together;
/// nothing when they would be more than `limit` bytes.
std::optional<std::string> joinGifSubBlocks(std::string_view subBlocks, std::size_t limit);

/// The first data sub-block of `extension`, which in an application
/// extension names the application ("XMP DataXMP" for XMP); empty when there is none.
std::string_view firstGifSubBlock(const GifExtension& extension);

}  // namespace nft
