#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/xmp_edit/xmp_site.h"

namespace nft {

/// `webp` with an "XMP " chunk holding `packet` after its last chunk and the
/// XMP flag of its VP8X chunk set; a simple file is first given the VP8X
/// chunk of the extended form. Fails on a file that does not hold together.
std::expected<std::string, std::string> embedXmpInWebp(std::string_view webp, std::string_view packet);

/// `webp`, whose chunks fill it exactly, with the XMP chunk at `site`
/// holding `packet` instead; the RIFF size follows, and a VP8X chunk says
/// there is XMP.
std::expected<std::string, std::string> replaceXmpInWebp(std::string_view webp, const XmpPacketSite& site,
                                                         std::string_view packet);

}  // namespace nft
