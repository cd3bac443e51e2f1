/*
 * Writes an XMP packet into a PNG as an uncompressed iTXt chunk keyed kPngXmpKeyword.
 * embedXmpInPng inserts it before the first IDAT chunk, and replaceXmpInPng puts it in place of
 * the chunk at an XmpPacketSite.
 */
#include "image/xmp_edit/xmp_in_png.h"

#include "image/containers/byte_writer.h"
#include "image/containers/png_chunks.h"
#include "image/description/png_text_description.h"

namespace nft {

namespace {

std::expected<std::string, std::string> xmpChunk(std::string_view packet) {
  // Keyword, its end, uncompressed, method 0, no language, no translation.
  const std::string data = std::string(kPngXmpKeyword) + std::string("\0\0\0\0\0", 5) + std::string(packet);
  auto chunk = pngChunkBytes("iTXt", data);
  // pngChunkBytes gives nothing when the data cannot fit in one chunk.
  if (!chunk) return std::unexpected(std::string("XMP packet too large for a PNG chunk"));
  return *std::move(chunk);
}

}  // namespace

std::expected<std::string, std::string> embedXmpInPng(std::string_view png, std::string_view packet) {
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    // The loop returns at the first IDAT, so the new chunk lands ahead of all image data, and a
    // file with no IDAT falls through to the failure.
    if (chunk->type != "IDAT") continue;
    const auto xmp = xmpChunk(packet);
    if (!xmp) return xmp;
    return spliced(png, chunk->offset, 0, *xmp);
  }
  return std::unexpected(std::string("PNG file without image data"));
}

std::expected<std::string, std::string> replaceXmpInPng(std::string_view png, const XmpPacketSite& site,
                                                        std::string_view packet) {
  const auto xmp = xmpChunk(packet);
  if (!xmp) return xmp;
  return spliced(png, site.start, site.size, *xmp);
}

}  // namespace nft
