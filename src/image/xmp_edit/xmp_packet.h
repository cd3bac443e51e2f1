#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "image/xmp_edit/describe_refusal.h"

namespace nft {

/// A standard XMP packet whose Dublin Core description holds `description`
/// as its default-language entry.
std::string makeXmpDescriptionPacket(std::string_view description);

/// `image` with `packet` added where readers of its format look for XMP:
///  - JPEG: an APP1 segment with the XMP namespace header, right after the
///    start marker (and after a leading JFIF APP0 segment, which must stay first);
///  - PNG: an iTXt chunk with keyword "XML:com.adobe.xmp", before the first IDAT;
///  - WebP: an "XMP " chunk at the end of the extended (VP8X) form, with the
///    XMP flag set; a simple file is first turned into that form.
/// Other formats, or a file that does not hold together, fail with a reason.
std::expected<std::string, std::string> embedXmpPacket(std::string_view image, std::string_view packet);

struct DescribeOptions {
  /// Put the description in place of a caption (text that is not a hex
  /// description) in the default-language entry of the XMP description.
  bool replaceCaptions = false;
};

/// True for the kinds of image describeImage writes: JPEG, PNG and WebP.
bool canDescribe(std::string_view image);

/// `image` with `description` as the default-language entry of its XMP
/// Dublin Core description, so that it holds one XMP packet: its own packet
/// edited where it has one (see setXmpDescription), a new one added
/// (embedXmpPacket) where it has none. Refuses, saying what it found:
/// formats other than JPEG, PNG and WebP; XMP in any form but one plain
/// packet (findXmpPacketSite) or that cannot be edited safely; and, unless
/// `options` say otherwise, a caption in the entry the description would
/// take.
std::expected<std::string, DescribeRefusal> describeImage(std::string_view image, std::string_view description,
                                                          const DescribeOptions& options = {});

}  // namespace nft
