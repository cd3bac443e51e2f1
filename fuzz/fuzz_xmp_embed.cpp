// The chain builder's walk over JPEG segments, PNG chunks (text chunks,
// compressed or not, among them) and WebP chunks, on random images:
// embedding a packet or editing the image's own never reads out of bounds;
// embedding into a JPEG or PNG gives the input with the segment or chunk
// inserted whole; a described image keeps its type, and only a refusal for
// a caption gives way to replaceCaptions.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/containers/file_type.h"
#include "image/xmp_edit/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  static const std::string kDescription = "0123456789abcdef0123456789abcdef";
  static const std::string kPacket = nft::makeXmpDescriptionPacket(kDescription);
  const auto described = nft::describeImage(image, kDescription);
  if (described && nft::detectFileType(*described) != nft::detectFileType(image)) std::abort();
  // Leave to replace a caption changes nothing else: the same image, or
  // the same refusal, unless the refusal was for a caption.
  const auto replacing = nft::describeImage(image, kDescription, {.replaceCaptions = true});
  using Reason = nft::DescribeRefusal::Reason;
  if (described) {
    if (!replacing || *replacing != *described) std::abort();
  } else if (described.error().reason != Reason::kCaption) {
    if (replacing || replacing.error().reason != described.error().reason) std::abort();
  } else if (!replacing && replacing.error().reason == Reason::kCaption) {
    std::abort();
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
