/*
 * Maps an image's detected file kind to the container XMP is written into: JPEG and PNG directly,
 * RIFF only when isWebp confirms the WebP form type, and every other kind to nothing.
 */
#include "image/xmp_edit/xmp_container.h"

#include "image/containers/file_type.h"
#include "image/containers/webp_chunks.h"

namespace nft {

std::optional<XmpContainer> xmpContainerOf(std::string_view image) {
  switch (detectFileKind(image)) {
    case FileKind::kJpeg:
      return XmpContainer::kJpeg;
    case FileKind::kPng:
      return XmpContainer::kPng;
    case FileKind::kRiff:
      if (isWebp(image)) return XmpContainer::kWebp;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace nft
