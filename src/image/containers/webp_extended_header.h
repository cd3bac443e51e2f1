#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "image/containers/webp_chunks.h"

namespace nft {

/// The data of a VP8X chunk: a flags byte, three reserved bytes, then the
/// canvas width and height less one, three bytes each.
inline constexpr std::size_t kVp8xSize = 10;
inline constexpr std::size_t kVp8xFlagsAt = 0;
inline constexpr std::uint8_t kVp8xXmpFlag = 0x04;
inline constexpr std::uint8_t kVp8xAlphaFlag = 0x10;

/// The data of the VP8X chunk that turns a simple file, whose image chunk
/// (lossy VP8 or lossless VP8L) is `image`, into the extended form: its
/// canvas, `flags`, and the alpha flag where the lossless image has alpha.
/// Fails on image data of another kind or an empty canvas.
std::expected<std::string, std::string> extendedHeaderFor(const WebpChunk& image, std::uint8_t flags);

/// The VP8X chunk that leads `webp`, if it leads with one.
std::optional<WebpChunk> leadingExtendedHeader(std::string_view webp);

/// Sets `flag` in the flags byte of `vp8x`, a chunk that stands at the same
/// offset in `webp`; false, changing nothing, when the chunk is too short
/// to hold its flags byte.
bool setExtendedHeaderFlag(std::string& webp, const WebpChunk& vp8x, std::uint8_t flag);

}  // namespace nft
