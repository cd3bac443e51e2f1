#include "image/description/exif_description.h"

#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"

namespace nft {

namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr unsigned char kApp1 = 0xE1;

// The TIFF structure of an EXIF block; some writers keep the JPEG-style
// "Exif\0\0" header in PNG and WebP too.
std::optional<std::string_view> descriptionOfExifBlock(std::string_view block) {
  if (block.starts_with(kExifHeader)) block.remove_prefix(kExifHeader.size());
  return readTiffAsciiField(block, kTiffImageDescription);
}

// The description in the first EXIF block that `walker` yields and
// `exifBlockOf` recognises (returning the block's bytes), if any holds one.
template <typename Walker, typename ExifBlockOf>
std::optional<std::string_view> firstDescription(Walker walker, ExifBlockOf exifBlockOf) {
  while (const auto piece = walker.next()) {
    const std::optional<std::string_view> block = exifBlockOf(*piece);
    if (!block) continue;
    if (auto description = descriptionOfExifBlock(*block)) return description;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> findExifImageDescription(std::string_view image) {
  using Block = std::optional<std::string_view>;
  if (image.starts_with("\xFF\xD8")) {
    return firstDescription(JpegSegmentWalker(image), [](const JpegSegment& segment) {
      return segment.marker == kApp1 && segment.payload.starts_with(kExifHeader) ? Block(segment.payload) : Block();
    });
  }
  if (image.starts_with(kPngSignature)) {
    return firstDescription(PngChunkWalker(image), [](const PngChunk& chunk) {
      return chunk.type == "eXIf" ? Block(chunk.data) : Block();
    });
  }
  if (isWebp(image)) {
    return firstDescription(WebpChunkWalker(image), [](const WebpChunk& chunk) {
      return chunk.fourcc == "EXIF" ? Block(chunk.data) : Block();
    });
  }
  if (isTiff(image)) return readTiffAsciiField(image, kTiffImageDescription);
  return std::nullopt;
}

}  // namespace nft
