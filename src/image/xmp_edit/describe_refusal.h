#pragma once

#include <string>

namespace nft {

/// Why an image is not given a description by editing its XMP. `detail`
/// names what was found and where, in words that follow the image's name
/// ("its XMP is compressed, in a PNG iTXt chunk 'XML:com.adobe.xmp'"); the
/// caller adds what to do, which depends on the reason.
struct DescribeRefusal {
  enum class Reason {
    kUnsupportedType,  // detail: what the image is ("a TIFF image")
    kUneditableXmp,    // a form of XMP that editing would leave beside a new packet, or that text editing cannot handle
    kMisreadXmp,       // such a form that exiftool misreads too, so that rebuilding it with exiftool would spoil it
    kExtendedXmp,      // JPEG XMP too large for one segment
    kCaption,          // detail: the text of the description's default-language entry, as found
    kMalformed,        // the file does not hold together
  };
  Reason reason;
  std::string detail;
};

}  // namespace nft
