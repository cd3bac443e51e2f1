#include "image/xmp_edit/xmp_in_webp.h"

#include "image/containers/byte_writer.h"
#include "image/containers/webp_chunks.h"
#include "image/containers/webp_extended_header.h"

namespace nft {

namespace {

constexpr std::string_view kTooLarge = "the described WebP file would pass the 4 GiB limit of its container";
constexpr std::string_view kMalformedVp8x = "WebP file with a malformed VP8X chunk";

std::unexpected<std::string> failure(std::string_view why) { return std::unexpected(std::string(why)); }

std::expected<std::string, std::string> chunk(std::string_view fourcc, std::string_view data) {
  auto bytes = webpChunkBytes(fourcc, data);
  if (!bytes) return failure(kTooLarge);
  return *std::move(bytes);
}

std::expected<std::string, std::string> file(std::string_view chunks) {
  auto bytes = webpFileBytes(chunks);
  if (!bytes) return failure(kTooLarge);
  return *std::move(bytes);
}

// `chunks` of an extended file, with the XMP flag set in its VP8X chunk,
// which stands where `vp8x` stood in the file it came from.
std::expected<std::string, std::string> flaggedFile(std::string_view chunks, const WebpChunk& vp8x) {
  auto out = file(chunks);
  if (!out) return out;
  if (!setExtendedHeaderFlag(*out, vp8x, kVp8xXmpFlag)) return failure(kMalformedVp8x);
  return out;
}

// The simple file whose image chunk is `image`, in the extended form.
std::expected<std::string, std::string> extendedFile(const WebpChunk& image, std::string_view chunks) {
  const auto header = extendedHeaderFor(image, kVp8xXmpFlag);
  if (!header) return std::unexpected(header.error());
  const auto vp8x = chunk("VP8X", *header);
  if (!vp8x) return vp8x;
  return file(*vp8x + std::string(chunks));
}

}  // namespace

std::expected<std::string, std::string> embedXmpInWebp(std::string_view webp, std::string_view packet) {
  const auto chunks = webpChunksFillingFile(webp);
  if (!chunks) return std::unexpected(chunks.error());
  WebpChunkWalker walker(webp);
  const auto first = walker.next();
  if (!first) return failure("WebP file without image data");
  const auto xmp = chunk("XMP ", packet);
  if (!xmp) return xmp;
  std::string rest(*chunks);
  // A last chunk of odd size may lack its pad byte at the end of a file;
  // the chunk added after it must still begin at an even offset.
  if (rest.size() % 2 == 1) rest += '\0';
  rest += *xmp;
  if (first->fourcc != "VP8X") return extendedFile(*first, rest);
  if (first->data.size() < kVp8xSize) return failure(kMalformedVp8x);
  return flaggedFile(rest, *first);
}

std::expected<std::string, std::string> replaceXmpInWebp(std::string_view webp, const XmpPacketSite& site,
                                                         std::string_view packet) {
  const auto xmp = chunk("XMP ", packet);
  if (!xmp) return xmp;
  const std::string out = spliced(webp, site.start, site.size, *xmp);
  const std::string_view chunks = std::string_view(out).substr(kWebpHeaderSize);
  // The chunks before the XMP chunk keep their offsets, the VP8X chunk among them.
  const auto vp8x = leadingExtendedHeader(webp);
  if (!vp8x) return file(chunks);
  return flaggedFile(chunks, *vp8x);
}

}  // namespace nft
