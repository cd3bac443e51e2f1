#include "image/xmp_packet.h"

#include <cstdint>

#include "image/file_type.h"
#include "util/crc32.h"

namespace nft {

namespace {

constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::size_t kJpegMaxSegmentLength = 0xFFFF;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";

void appendBigEndian16(std::string& out, std::size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t readBigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Where the XMP segment goes: after SOI, and after a JFIF APP0 that must lead.
std::expected<std::size_t, std::string> jpegInsertionPoint(std::string_view jpeg) {
  if (jpeg.size() < 4 || !jpeg.starts_with("\xFF\xD8\xFF")) return std::unexpected("not a JPEG file");
  std::size_t at = 2;
  if (static_cast<unsigned char>(jpeg[3]) == 0xE0) {
    if (jpeg.size() < 6) return std::unexpected("truncated JPEG segment");
    const std::size_t length = static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]);
    if (length < 2 || at + 2 + length > jpeg.size()) return std::unexpected("truncated JPEG segment");
    at += 2 + length;
  }
  return at;
}

std::expected<std::string, std::string> embedInJpeg(std::string_view jpeg, std::string_view packet) {
  const std::size_t segmentLength = 2 + kJpegXmpHeader.size() + packet.size();
  if (segmentLength > kJpegMaxSegmentLength) return std::unexpected("XMP packet too large for a JPEG segment");
  const auto at = jpegInsertionPoint(jpeg);
  if (!at) return std::unexpected(at.error());

  std::string out(jpeg.substr(0, *at));
  out += "\xFF\xE1";
  appendBigEndian16(out, segmentLength);
  out += kJpegXmpHeader;
  out += packet;
  out += jpeg.substr(*at);
  return out;
}

// The offset of the first IDAT chunk, after checking the chunks before it.
std::expected<std::size_t, std::string> firstPngDataChunk(std::string_view png) {
  std::size_t at = kPngSignature.size();
  while (at + 8 <= png.size()) {
    const std::uint32_t length = readBigEndian32(png.substr(at, 4));
    if (png.substr(at + 4, 4) == "IDAT") return at;
    if (length > png.size() - at - 12) break;
    at += 12 + length;
  }
  return std::unexpected("PNG file without image data");
}

std::expected<std::string, std::string> embedInPng(std::string_view png, std::string_view packet) {
  const auto at = firstPngDataChunk(png);
  if (!at) return std::unexpected(at.error());

  std::string chunk = "iTXt";
  chunk += kPngXmpKeyword;
  chunk += std::string_view("\0\0\0\0\0", 5);  // keyword end, uncompressed, method, no language, no translation
  chunk += packet;
  std::string out(png.substr(0, *at));
  appendBigEndian32(out, static_cast<std::uint32_t>(chunk.size() - 4));
  out += chunk;
  appendBigEndian32(out, crc32(chunk));
  out += png.substr(*at);
  return out;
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
  return std::unexpected("cannot add a description to a " + std::string(type) +
                         " image (only JPEG and PNG)");
}

}  // namespace nft
