/*
 * Writes an XMP packet into a JPEG as an APP1 segment whose payload is kJpegXmpHeader followed by
 * the packet. embedXmpInJpeg inserts a new segment after the start marker, or after a leading APP0
 * segment. replaceXmpInJpeg swaps in the new segment at a site found earlier. Both build the
 * segment first, so a packet too large for one segment fails before the image itself is checked.
 */
#include "image/xmp_edit/xmp_in_jpeg.h"

#include "image/containers/byte_writer.h"
#include "image/containers/jpeg_segments.h"

namespace nft {

namespace {

constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr std::string_view kStartOfImage = "\xFF\xD8";
constexpr std::size_t kFirstMarkerAt = kStartOfImage.size();

std::expected<std::string, std::string> xmpSegment(std::string_view packet) {
  auto segment = jpegSegmentBytes(kApp1, std::string(kJpegXmpHeader) + std::string(packet));
  if (!segment) return std::unexpected(std::string("XMP packet too large for a JPEG segment"));
  return *std::move(segment);
}

// After the start marker, and after a JFIF APP0 segment, which must stay first.
std::expected<std::size_t, std::string> insertionPoint(std::string_view jpeg) {
  // The start marker, then the 0xFF and code of the first marker.
  if (jpeg.size() < kFirstMarkerAt + 2 || !jpeg.starts_with(kStartOfImage) ||
      static_cast<unsigned char>(jpeg[kFirstMarkerAt]) != 0xFF) {
    return std::unexpected(std::string("not a JPEG file"));
  }
  // When the first marker is not APP0, the segment goes straight after the start marker, at offset
  // 2. Only the APP0 marker code is checked, not its payload.
  if (static_cast<unsigned char>(jpeg[kFirstMarkerAt + 1]) != kApp0) return kFirstMarkerAt;
  JpegSegmentWalker walker(jpeg);
  const auto app0 = walker.next();
  if (!app0) return std::unexpected(std::string("truncated JPEG segment"));
  // The walker's first segment is the APP0 one, and the insertion point is its offset plus its
  // size.
  return app0->offset + app0->size;
}

}  // namespace

std::expected<std::string, std::string> embedXmpInJpeg(std::string_view jpeg, std::string_view packet) {
  const auto segment = xmpSegment(packet);
  if (!segment) return segment;
  const auto at = insertionPoint(jpeg);
  if (!at) return std::unexpected(at.error());
  return spliced(jpeg, *at, 0, *segment);
}

std::expected<std::string, std::string> replaceXmpInJpeg(std::string_view jpeg, const XmpPacketSite& site,
                                                         std::string_view packet) {
  const auto segment = xmpSegment(packet);
  if (!segment) return segment;
  return spliced(jpeg, site.start, site.size, *segment);
}

}  // namespace nft
