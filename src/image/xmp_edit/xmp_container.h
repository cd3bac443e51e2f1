#pragma once

#include <optional>
#include <string_view>

namespace nft {

/// The containers XMP is written into, each with its own walker.
enum class XmpContainer { kJpeg, kPng, kWebp };

/// The container of `image` by its signature (detectFileKind), or nothing
/// for the kinds no XMP is written into: a RIFF file counts only when its
/// form type is WebP.
std::optional<XmpContainer> xmpContainerOf(std::string_view image);

}  // namespace nft
