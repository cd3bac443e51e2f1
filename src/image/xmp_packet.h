#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace nft {

/// A standard XMP packet whose Dublin Core description holds `description`
/// as its default-language entry.
std::string makeXmpDescriptionPacket(std::string_view description);

/// `image` with `packet` added where readers of its format look for XMP:
///  - JPEG: an APP1 segment with the XMP namespace header, right after the
///    start marker (and after a leading JFIF APP0 segment, which must stay first);
///  - PNG: an iTXt chunk with keyword "XML:com.adobe.xmp", before the first IDAT.
/// Other formats, or a file that does not hold together, fail with a reason.
std::expected<std::string, std::string> embedXmpPacket(std::string_view image, std::string_view packet);

}  // namespace nft
