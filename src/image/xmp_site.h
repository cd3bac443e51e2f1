#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "image/describe_refusal.h"

namespace nft {

/// Where an image's one plain XMP packet stands in its container.
struct XmpPacketSite {
  std::size_t start;  // of the whole segment or chunk
  std::size_t size;
  std::string_view packet;
};

/// The site of the XMP packet of `image`, whose type `type` is ".jpg",
/// ".png" or ".webp" (detectFileType); nothing when it has none. Refuses
/// (kUneditableXmp, kExtendedXmp, kMalformed) XMP in any form other than
/// one plain packet where the format's readers look for it: two packets,
/// JPEG extended XMP, and in PNG, XMP compressed, in a tEXt chunk, or as an
/// ImageMagick raw profile, each named with where it stands.
std::expected<std::optional<XmpPacketSite>, DescribeRefusal> findXmpPacketSite(std::string_view image,
                                                                               std::string_view type);

}  // namespace nft
