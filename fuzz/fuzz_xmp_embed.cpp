// The chain builder's walk over JPEG segments and PNG chunks, on random
// images: embedding a packet never reads out of bounds, and when it works
// the result is the input with the segment or chunk inserted whole.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  static const std::string kDescription = "0123456789abcdef0123456789abcdef";
  static const std::string kPacket = nft::makeXmpDescriptionPacket(kDescription);
  const auto embedded = nft::embedXmpPacket(image, kPacket);
  if (!embedded) return 0;
  if (embedded->size() <= image.size() || embedded->find(kPacket) == std::string::npos) std::abort();
  // Nothing of the image is lost: it is the output with one insertion taken out.
  std::size_t prefix = 0;
  while (prefix < image.size() && (*embedded)[prefix] == image[prefix]) ++prefix;
  const std::size_t inserted = embedded->size() - image.size();
  if (std::string_view(*embedded).substr(prefix + inserted) != image.substr(prefix)) std::abort();
  return 0;
}
