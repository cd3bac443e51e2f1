#pragma once

#include <optional>
#include <string_view>

#include "image/description/unread_digits.h"

namespace nft {

/// The first entry of an XMP Dublin Core description, in a language other
/// than x-default (`<rdf:li xml:lang="fr">`), whose text holds 32 hex
/// digits: the search reads only the x-default entry. Looked for in the
/// bytes of `image` as they stand, then in the XMP packets a PNG holds
/// compressed or as a raw profile, within the search's bounds. exiftool
/// copies the entry when it reads the packet that holds it.
std::optional<UnreadDigits> unreadDigitsInXmp(std::string_view image);

}  // namespace nft
