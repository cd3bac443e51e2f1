#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/xmp_edit/xmp_site.h"

namespace nft {

/// `png` with an uncompressed iTXt chunk holding `packet` before its first
/// IDAT chunk; fails when it has no image data.
std::expected<std::string, std::string> embedXmpInPng(std::string_view png, std::string_view packet);

/// `png` with the XMP chunk at `site` holding `packet` instead.
std::expected<std::string, std::string> replaceXmpInPng(std::string_view png, const XmpPacketSite& site,
                                                        std::string_view packet);

}  // namespace nft
