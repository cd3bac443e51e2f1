#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nft {

/// The profile that an ImageMagick "raw profile" text holds, as PNG text
/// chunks keyed "Raw profile type NAME" carry one: a line end, a line with
/// the profile's name, a line with its length in bytes in decimal (after
/// spaces), then the bytes as pairs of hex digits across lines. White space
/// between the digits is passed over; anything else, a length of more bytes
/// than the digits give, or a text of another shape gives nothing. What
/// follows the last pair is ignored.
std::optional<std::string> decodeRawProfile(std::string_view text);

}  // namespace nft
