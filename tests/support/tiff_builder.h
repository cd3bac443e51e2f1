#pragma once

#include <string>
#include <string_view>

namespace nft::testing {

/// A TIFF structure whose IFD0 holds one field, ImageDescription, of
/// `description` and its terminating NUL, in the byte order asked for.
std::string tiffWithDescription(std::string_view description, bool bigEndian = true);

}  // namespace nft::testing
