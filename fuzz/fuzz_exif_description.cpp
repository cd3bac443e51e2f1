// The EXIF walkers (JPEG segments, PNG chunks, WebP chunks, the TIFF IFD) on
// random bytes, read as each container and as bare TIFF: they never read
// outside the input, and what they return lies inside it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/containers/tiff_ifd.h"
#include "image/description/exif_description.h"

namespace {

void checkInside(std::string_view input, std::string_view found) {
  if (found.data() < input.data() || found.data() + found.size() > input.data() + input.size()) std::abort();
  if (found.find('\0') != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto found = nft::findExifImageDescription(bytes)) checkInside(bytes, *found);
  if (const auto found = nft::readTiffAsciiField(bytes, nft::kTiffImageDescription)) checkInside(bytes, *found);
  // The same bytes behind each container's signature, so that every walker sees them.
  for (const std::string_view prefix : {std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n"),
                                        std::string_view("RIFF\xFF\xFF\xFF\x7FWEBP", 12)}) {
    const std::string wrapped = std::string(prefix) + std::string(bytes);
    if (const auto found = nft::findExifImageDescription(wrapped)) checkInside(wrapped, *found);
  }
  return 0;
}
