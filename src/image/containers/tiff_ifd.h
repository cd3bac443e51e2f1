#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace nft {

/// True when `bytes` begin with a TIFF header ("II*\0" or "MM\0*").
bool isTiff(std::string_view bytes);

/// The bytes of an ASCII-typed (type 2) field of the first image file
/// directory (IFD0) of the TIFF structure `tiff`, whichever byte order it
/// uses, up to its first NUL; nothing when the structure does not hold
/// together or has no such field. IFD0 is found through the header's
/// offset, wherever it points. Every offset and count is checked against
/// the data before it is used; nothing is allocated.
std::optional<std::string_view> readTiffAsciiField(std::string_view tiff, std::uint16_t tag);

inline constexpr std::uint16_t kTiffImageDescription = 0x010E;

}  // namespace nft
