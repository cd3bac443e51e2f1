#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "image/xmp_edit/describe_refusal.h"
#include "image/xmp_edit/xmp_container.h"

namespace nft {

/// What opens the payload of a JPEG APP1 segment that holds an XMP packet.
inline constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};

/// Where an image's one plain XMP packet stands in its container.
struct XmpPacketSite {
  std::size_t start;  // of the whole segment or chunk
  std::size_t size;
  std::string_view packet;
};

/// The site of the XMP packet of `image`, held in `container`; nothing
/// when it has none. Refuses (kUneditableXmp, kExtendedXmp, kMalformed)
/// XMP in any form other than
/// one plain packet where the format's readers look for it: two packets,
/// JPEG extended XMP, and in PNG, XMP compressed, in a tEXt chunk, or as an
/// ImageMagick raw profile, each named with where it stands; kMisreadXmp
/// where such XMP is a raw profile that exiftool misreads (GraphicsMagick's).
std::expected<std::optional<XmpPacketSite>, DescribeRefusal> findXmpPacketSite(std::string_view image,
                                                                               XmpContainer container);

}  // namespace nft
