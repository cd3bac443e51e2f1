/*
 * Finds the ImageDescription field in an image's binary EXIF data. The image's leading bytes
 * decide which container walker runs: JPEG APP1 segments, PNG eXIf chunks, WebP EXIF chunks, or a
 * file that is itself TIFF. Blocks are tried in file order, and the first one whose TIFF data
 * yields the field wins.
 */
#include "image/exif_description.h"

#include "image/jpeg_segments.h"
#include "image/png_chunks.h"
#include "image/tiff_ifd.h"
#include "image/webp_chunks.h"

namespace nft {

namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr unsigned char kApp1 = 0xE1;

// The TIFF structure of an EXIF block; some writers keep the JPEG-style
// "Exif\0\0" header in PNG and WebP too.
std::optional<std::string_view> descriptionOfExifBlock(std::string_view block) {
  // TIFF offsets count from the start of the TIFF header, so the six-byte prefix must go before
  // the field is read.
  if (block.starts_with(kExifHeader)) block.remove_prefix(kExifHeader.size());
  return readTiffAsciiField(block, kTiffImageDescription);
}

std::optional<std::string_view> fromJpeg(std::string_view jpeg) {
  JpegSegmentWalker walker(jpeg);
  while (const auto segment = walker.next()) {
    // APP1 segments whose payload lacks the EXIF header are passed over.
    if (segment->marker != kApp1 || !segment->payload.starts_with(kExifHeader)) continue;
    // A block without a readable description does not end the search, so a later block can still
    // supply one.
    if (auto description = descriptionOfExifBlock(segment->payload)) return description;
  }
  return std::nullopt;
}

std::optional<std::string_view> fromPng(std::string_view png) {
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    if (chunk->type != "eXIf") continue;
    if (auto description = descriptionOfExifBlock(chunk->data)) return description;
  }
  return std::nullopt;
}

std::optional<std::string_view> fromWebp(std::string_view webp) {
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) {
    if (chunk->fourcc != "EXIF") continue;
    if (auto description = descriptionOfExifBlock(chunk->data)) return description;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> findExifImageDescription(std::string_view image) {
  if (image.starts_with("\xFF\xD8")) return fromJpeg(image);
  if (image.starts_with(kPngSignature)) return fromPng(image);
  if (isWebp(image)) return fromWebp(image);
  // A TIFF file is its own EXIF structure, with no header to strip.
  if (isTiff(image)) return readTiffAsciiField(image, kTiffImageDescription);
  return std::nullopt;
}

}  // namespace nft
