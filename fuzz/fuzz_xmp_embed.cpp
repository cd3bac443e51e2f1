// The chain builder's walk over JPEG segments, PNG chunks and WebP chunks,
// on random images: embedding a packet or editing the image's own never
// reads out of bounds; embedding into a JPEG or PNG gives the input with
// the segment or chunk inserted whole, and a described image keeps its type.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/file_type.h"
#include "image/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  static const std::string kDescription = "0123456789abcdef0123456789abcdef";
  static const std::string kPacket = nft::makeXmpDescriptionPacket(kDescription);
  if (const auto described = nft::describeImage(image, kDescription)) {
    if (nft::detectFileType(*described) != nft::detectFileType(image)) std::abort();
  }
  const auto embedded = nft::embedXmpPacket(image, kPacket);
  if (!embedded || nft::detectFileType(image) == ".webp") return 0;
  if (embedded->size() <= image.size() || embedded->find(kPacket) == std::string::npos) std::abort();
  // Nothing of the image is lost: it is the output with one insertion taken out.
  std::size_t prefix = 0;
  while (prefix < image.size() && (*embedded)[prefix] == image[prefix]) ++prefix;
  const std::size_t inserted = embedded->size() - image.size();
  if (std::string_view(*embedded).substr(prefix + inserted) != image.substr(prefix)) std::abort();
  return 0;
}
