#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/xmp_edit/xmp_site.h"

namespace nft {

/// `jpeg` with an XMP APP1 segment holding `packet` right after the start
/// marker, or after a leading JFIF APP0 segment, which must stay first.
std::expected<std::string, std::string> embedXmpInJpeg(std::string_view jpeg, std::string_view packet);

/// `jpeg` with the XMP segment at `site` holding `packet` instead.
std::expected<std::string, std::string> replaceXmpInJpeg(std::string_view jpeg, const XmpPacketSite& site,
                                                         std::string_view packet);

}  // namespace nft
