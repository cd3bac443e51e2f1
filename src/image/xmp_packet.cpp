#include "image/xmp_packet.h"

#include <cstdint>
#include <optional>

#include "image/byte_reader.h"
#include "image/file_type.h"
#include "image/jpeg_segments.h"
#include "image/png_chunks.h"
#include "image/webp_chunks.h"
#include "image/xmp_edit.h"
#include "util/crc32.h"

namespace nft {

namespace {

constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kJpegExtendedXmpHeader = "http://ns.adobe.com/xmp/extension/";
constexpr unsigned char kApp0 = 0xE0;
constexpr unsigned char kApp1 = 0xE1;
constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";
constexpr std::uint8_t kWebpXmpFlag = 0x04;
constexpr std::uint8_t kWebpAlphaFlag = 0x10;
constexpr std::string_view kWebpTooLarge = "the described WebP file would pass the 4 GiB limit of its container";

void appendBigEndian(std::string& out, std::uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void appendLittleEndian(std::string& out, std::uint32_t value, int width) {
  for (int k = 0; k < width; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Where a packet stands in its container, and how to put a new one there.
struct PacketSite {
  std::size_t start;  // of the whole segment or chunk
  std::size_t size;
  std::string_view packet;
};

// ---- JPEG

std::expected<std::string, std::string> jpegSegment(std::string_view packet) {
  const auto length = jpegSegmentLength(std::uint64_t{kJpegXmpHeader.size()} + packet.size());
  if (!length) return std::unexpected(std::string("XMP packet too large for a JPEG segment"));
  std::string segment = "\xFF\xE1";
  appendBigEndian(segment, *length, 2);
  return segment + std::string(kJpegXmpHeader) + std::string(packet);
}

std::expected<std::optional<PacketSite>, std::string> findJpegPacket(std::string_view jpeg) {
  std::optional<PacketSite> found;
  JpegSegmentWalker walker(jpeg);
  while (const auto segment = walker.next()) {
    if (segment->marker != kApp1) continue;
    if (segment->payload.starts_with(kJpegExtendedXmpHeader)) {
      return std::unexpected(std::string("its XMP is split over several segments (extended XMP); "
                                         "give it a description with exiftool -XMP-dc:Description=... instead"));
    }
    if (!segment->payload.starts_with(kJpegXmpHeader)) continue;
    if (found) return std::unexpected(std::string("it holds two XMP packets; keep one, with exiftool, first"));
    found = PacketSite{segment->offset, segment->size, segment->payload.substr(kJpegXmpHeader.size())};
  }
  return found;
}

// After SOI, and after a JFIF APP0 segment, which must stay first.
std::expected<std::size_t, std::string> jpegInsertionPoint(std::string_view jpeg) {
  if (jpeg.size() < 4 || !jpeg.starts_with("\xFF\xD8\xFF")) return std::unexpected(std::string("not a JPEG file"));
  if (static_cast<unsigned char>(jpeg[3]) != kApp0) return 2;
  JpegSegmentWalker walker(jpeg);
  const auto app0 = walker.next();
  if (!app0) return std::unexpected(std::string("truncated JPEG segment"));
  return app0->offset + app0->size;
}

std::expected<std::string, std::string> embedInJpeg(std::string_view jpeg, std::string_view packet) {
  auto segment = jpegSegment(packet);
  if (!segment) return segment;
  const auto at = jpegInsertionPoint(jpeg);
  if (!at) return std::unexpected(at.error());
  return std::string(jpeg.substr(0, *at)) + *segment + std::string(jpeg.substr(*at));
}

// ---- PNG

std::expected<std::string, std::string> pngChunk(std::string_view type, std::string_view data) {
  const auto length = pngChunkLength(data.size());
  if (!length) return std::unexpected(std::string("XMP packet too large for a PNG chunk"));
  std::string chunk;
  appendBigEndian(chunk, *length, 4);
  const std::string typed = std::string(type) + std::string(data);
  chunk += typed;
  appendBigEndian(chunk, crc32(typed), 4);
  return chunk;
}

std::expected<std::string, std::string> pngXmpChunk(std::string_view packet) {
  // Keyword, its end, uncompressed, method 0, no language, no translation.
  return pngChunk("iTXt", std::string(kPngXmpKeyword) + std::string("\0\0\0\0\0", 5) + std::string(packet));
}

// The text of an uncompressed iTXt chunk with the XMP keyword.
std::expected<std::optional<std::string_view>, std::string> xmpTextOf(std::string_view data) {
  if (!data.starts_with(kPngXmpKeyword) || data.size() < kPngXmpKeyword.size() + 3 ||
      data[kPngXmpKeyword.size()] != '\0') {
    return std::optional<std::string_view>();
  }
  if (data[kPngXmpKeyword.size() + 1] != '\0') {
    return std::unexpected(std::string("its XMP packet is compressed; give it a description with "
                                       "exiftool -XMP-dc:Description=... instead"));
  }
  std::size_t at = kPngXmpKeyword.size() + 3;
  for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
    const std::size_t end = data.find('\0', at);
    if (end == std::string_view::npos) return std::unexpected(std::string("its XMP chunk is malformed"));
    at = end + 1;
  }
  return std::optional<std::string_view>(data.substr(at));
}

std::expected<std::optional<PacketSite>, std::string> findPngPacket(std::string_view png) {
  std::optional<PacketSite> found;
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    if (chunk->type != "iTXt") continue;
    auto text = xmpTextOf(chunk->data);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    if (found) return std::unexpected(std::string("it holds two XMP packets; keep one, with exiftool, first"));
    found = PacketSite{chunk->offset, chunk->size, **text};
  }
  return found;
}

std::expected<std::string, std::string> embedInPng(std::string_view png, std::string_view packet) {
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    if (chunk->type == "IDAT") {
      const auto xmp = pngXmpChunk(packet);
      if (!xmp) return xmp;
      return std::string(png.substr(0, chunk->offset)) + *xmp + std::string(png.substr(chunk->offset));
    }
  }
  return std::unexpected(std::string("PNG file without image data"));
}

// ---- WebP

std::expected<std::string, std::string> webpChunk(std::string_view fourcc, std::string_view data) {
  const auto size = webpChunkSize(data.size());
  if (!size) return std::unexpected(std::string(kWebpTooLarge));
  std::string chunk(fourcc);
  appendLittleEndian(chunk, *size, 4);
  chunk += data;
  if (data.size() % 2 == 1) chunk += '\0';
  return chunk;
}

std::expected<std::string, std::string> webpFile(std::string_view chunks) {
  const auto size = webpRiffSize(chunks.size());
  if (!size) return std::unexpected(std::string(kWebpTooLarge));
  std::string file = "RIFF";
  appendLittleEndian(file, *size, 4);
  return file + "WEBP" + std::string(chunks);
}

// The chunks of a well-formed WebP file, which must fill it exactly.
std::expected<std::string_view, std::string> webpChunks(std::string_view webp) {
  if (!isWebp(webp) || std::size_t{8} + readLittleEndian(webp, 4, 4) != webp.size()) {
    return std::unexpected(std::string("its RIFF size does not match the file"));
  }
  std::size_t end = 12;
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) end = chunk->offset + chunk->size;
  if (end != webp.size()) return std::unexpected(std::string("WebP file with a malformed chunk"));
  return webp.substr(12);
}

// The canvas of a simple (lossy VP8 or lossless VP8L) file, as a VP8X chunk.
std::expected<std::string, std::string> extendedHeaderFor(const WebpChunk& image) {
  std::uint32_t width = 0, height = 0;
  std::uint8_t flags = kWebpXmpFlag;
  const std::string_view data = image.data;
  if (image.fourcc == "VP8 " && data.size() >= 10 && data.substr(3, 3) == "\x9D\x01\x2A") {
    width = readLittleEndian(data, 6, 2) & 0x3FFF;
    height = readLittleEndian(data, 8, 2) & 0x3FFF;
  } else if (image.fourcc == "VP8L" && data.size() >= 5 && data[0] == '\x2F') {
    const std::uint32_t bits = readLittleEndian(data, 1, 4);
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    if ((bits >> 28) & 1) flags |= kWebpAlphaFlag;
  } else {
    return std::unexpected(std::string("WebP file whose image data is not VP8 or VP8L"));
  }
  if (width == 0 || height == 0) return std::unexpected(std::string("WebP file with an empty canvas"));
  std::string header(1, static_cast<char>(flags));
  header += std::string(3, '\0');
  appendLittleEndian(header, width - 1, 3);
  appendLittleEndian(header, height - 1, 3);
  return webpChunk("VP8X", header);
}

std::expected<std::string, std::string> embedInWebp(std::string_view webp, std::string_view packet) {
  const auto chunks = webpChunks(webp);
  if (!chunks) return std::unexpected(chunks.error());
  WebpChunkWalker walker(webp);
  const auto first = walker.next();
  if (!first) return std::unexpected(std::string("WebP file without image data"));
  const auto xmp = webpChunk("XMP ", packet);
  if (!xmp) return xmp;
  if (first->fourcc == "VP8X") {
    if (first->data.size() < 10) return std::unexpected(std::string("WebP file with a malformed VP8X chunk"));
    std::string rest(*chunks);
    rest[8] = static_cast<char>(static_cast<std::uint8_t>(rest[8]) | kWebpXmpFlag);
    return webpFile(rest + *xmp);
  }
  auto header = extendedHeaderFor(*first);
  if (!header) return header;
  return webpFile(*header + std::string(*chunks) + *xmp);
}

std::expected<std::optional<PacketSite>, std::string> findWebpPacket(std::string_view webp) {
  std::optional<PacketSite> found;
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) {
    if (chunk->fourcc != "XMP ") continue;
    if (found) return std::unexpected(std::string("it holds two XMP packets; keep one, with exiftool, first"));
    found = PacketSite{chunk->offset, chunk->size, chunk->data};
  }
  return found;
}

// ---- All formats

std::expected<std::optional<PacketSite>, std::string> findPacket(std::string_view image, std::string_view type) {
  if (type == ".jpg") return findJpegPacket(image);
  if (type == ".png") return findPngPacket(image);
  return findWebpPacket(image);
}

std::expected<std::string, std::string> replacementFor(std::string_view type, std::string_view packet) {
  if (type == ".jpg") return jpegSegment(packet);
  if (type == ".png") return pngXmpChunk(packet);
  return webpChunk("XMP ", packet);
}

std::unexpected<std::string> unsupported(std::string_view type) {
  return std::unexpected("cannot add a description to a " + std::string(type) +
                         " image: only JPEG, PNG and WebP images can be described; give it one with "
                         "exiftool -XMP-dc:Description=... or convert it");
}

bool isDescribable(std::string_view image, std::string_view type) {
  return type == ".jpg" || type == ".png" || (type == ".webp" && isWebp(image));
}

}  // namespace

std::string makeXmpDescriptionPacket(std::string_view description) {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
         " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
         "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
         "   <dc:description>\n"
         "    <rdf:Alt>\n"
         "     <rdf:li xml:lang=\"x-default\">" + std::string(description) + "</rdf:li>\n"
         "    </rdf:Alt>\n"
         "   </dc:description>\n"
         "  </rdf:Description>\n"
         " </rdf:RDF>\n"
         "</x:xmpmeta>\n"
         "<?xpacket end=\"w\"?>";
}

std::expected<std::string, std::string> embedXmpPacket(std::string_view image, std::string_view packet) {
  const std::string_view type = detectFileType(image);
  if (type == ".jpg") return embedInJpeg(image, packet);
  if (type == ".png") return embedInPng(image, packet);
  if (type == ".webp" && isWebp(image)) return embedInWebp(image, packet);
  return unsupported(type);
}

std::expected<std::string, std::string> describeImage(std::string_view image, std::string_view description) {
  const std::string_view type = detectFileType(image);
  if (!isDescribable(image, type)) return unsupported(type);
  if (type == ".webp") {
    if (auto chunks = webpChunks(image); !chunks) return std::unexpected(chunks.error());
  }
  const auto site = findPacket(image, type);
  if (!site) return std::unexpected(site.error());
  if (!*site) return embedXmpPacket(image, makeXmpDescriptionPacket(description));

  const auto edited = setXmpDescription((*site)->packet, description);
  if (!edited) return std::unexpected(edited.error());
  auto replacement = replacementFor(type, *edited);
  if (!replacement) return replacement;
  std::string out = std::string(image.substr(0, (*site)->start)) + *replacement +
                    std::string(image.substr((*site)->start + (*site)->size));
  if (type == ".webp") {
    // The RIFF size follows the chunk's new size, and the extended header says there is XMP.
    if (std::string_view(out).substr(12, 4) == "VP8X" && out.size() > 20) {
      out[20] = static_cast<char>(static_cast<std::uint8_t>(out[20]) | kWebpXmpFlag);
    }
    return webpFile(std::string_view(out).substr(12));
  }
  return out;
}

}  // namespace nft
