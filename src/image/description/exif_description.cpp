#include "image/description/exif_description.h"

#include "image/containers/byte_reader.h"
#include "image/containers/heif_brands.h"
#include "image/containers/heif_items.h"
#include "image/containers/jpeg_segments.h"
#include "image/containers/png_chunks.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"

namespace nft {

namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr unsigned char kApp1 = 0xE1;

// The description in the first EXIF block that `walker` yields and
// `exifBlockOf` recognises (returning the block's bytes), if any holds one.
template <typename Walker, typename ExifBlockOf>
std::optional<std::string_view> firstDescription(Walker walker, ExifBlockOf exifBlockOf) {
  while (const auto piece = walker.next()) {
    const std::optional<std::string_view> block = exifBlockOf(*piece);
    if (!block) continue;
    if (auto description = readExifBlockImageDescription(*block)) return description;
  }
  return std::nullopt;
}

constexpr std::size_t kTiffHeaderOffsetWidth = 4;

std::optional<std::string_view> firstHeifDescription(std::string_view heif) {
  const HeifItems items = findHeifItemsOfType(heif, "Exif");
  for (const std::string_view item : items.all()) {
    const auto block = exifBlockOfHeifItem(item);
    if (!block) continue;
    if (auto description = readExifBlockImageDescription(*block)) return description;
  }
  return std::nullopt;
}

}  // namespace

// A HEIF Exif item starts with the offset of the TIFF header from the end
// of that field: 6 past the "Exif\0\0" that exiftool keeps, 0 where
// libheif puts the TIFF data right there.
std::optional<std::string_view> exifBlockOfHeifItem(std::string_view item) {
  if (item.size() < kTiffHeaderOffsetWidth) return std::nullopt;
  const std::string_view payload = item.substr(kTiffHeaderOffsetWidth);
  const std::size_t tiffAt = readBigEndian(item, 0, kTiffHeaderOffsetWidth);
  if (tiffAt > payload.size()) return std::nullopt;
  return payload.substr(tiffAt);
}

std::optional<std::string_view> readExifBlockImageDescription(std::string_view block) {
  // Some writers keep the JPEG-style "Exif\0\0" header in PNG and WebP too.
  if (block.starts_with(kExifHeader)) block.remove_prefix(kExifHeader.size());
  return readTiffAsciiField(block, kTiffImageDescription);
}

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
  if (heifKindOf(image) != HeifKind::kNone) return firstHeifDescription(image);
  return std::nullopt;
}

}  // namespace nft
