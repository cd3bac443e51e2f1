/*
 * Adds or replaces the XMP packet that carries an image's description in JPEG, PNG and WebP files.
 * describeImage is the entry point. It gates the file type, checks a WebP container's structure,
 * and asks findXmpPacketSite for an existing packet. It then either embeds a fresh packet from
 * makeXmpDescriptionPacket or splices the edited packet over the old segment or chunk. Each format
 * has a builder for its own wrapper (an APP1 segment, an iTXt chunk, or an XMP chunk). For WebP,
 * the RIFF header is always rebuilt, and a VP8X header is added or flagged, so that container
 * sizes and flags match the new bytes.
 */
#include "image/xmp_packet.h"

#include <cstdint>
#include <optional>

#include "image/byte_reader.h"
#include "image/file_type.h"
#include "image/hex_description.h"
#include "image/jpeg_segments.h"
#include "image/png_chunks.h"
#include "image/png_text_description.h"
#include "image/webp_chunks.h"
#include "image/xmp_edit.h"
#include "image/xmp_site.h"
#include "util/crc32.h"
#include "util/unicode.h"

namespace nft {

namespace {

// The explicit length of 29 keeps the terminating NUL inside the view, because the header written
// into the segment must end with that byte.
constexpr std::string_view kJpegXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr unsigned char kApp0 = 0xE0;
// Bits of the first data byte of a VP8X chunk: one says the file holds XMP, the other says the
// image has alpha.
constexpr std::uint8_t kWebpXmpFlag = 0x04;
constexpr std::uint8_t kWebpAlphaFlag = 0x10;
constexpr std::string_view kWebpTooLarge = "the described WebP file would pass the 4 GiB limit of its container";

// Writes the low `width` bytes of `value`, most significant first; 0x1234 with width 2 appends
// 0x12 then 0x34.
void appendBigEndian(std::string& out, std::uint32_t value, int width) {
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Writes the low `width` bytes, least significant first; 99 with width 3 appends 0x63, 0x00, 0x00.
void appendLittleEndian(std::string& out, std::uint32_t value, int width) {
  for (int k = 0; k < width; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// ---- JPEG

std::expected<std::string, std::string> jpegSegment(std::string_view packet) {
  // The length covers the namespace header and the packet; it is written as two big-endian bytes
  // right after the APP1 marker.
  const auto length = jpegSegmentLength(std::uint64_t{kJpegXmpHeader.size()} + packet.size());
  if (!length) return std::unexpected(std::string("XMP packet too large for a JPEG segment"));
  std::string segment = "\xFF\xE1";
  appendBigEndian(segment, *length, 2);
  return segment + std::string(kJpegXmpHeader) + std::string(packet);
}

// After SOI, and after a JFIF APP0 segment, which must stay first.
std::expected<std::size_t, std::string> jpegInsertionPoint(std::string_view jpeg) {
  // At least four bytes are needed, since the byte after SOI's marker prefix decides the insertion
  // point.
  if (jpeg.size() < 4 || !jpeg.starts_with("\xFF\xD8\xFF")) return std::unexpected(std::string("not a JPEG file"));
  // Without a leading APP0, the new segment goes right after the two SOI bytes.
  if (static_cast<unsigned char>(jpeg[3]) != kApp0) return 2;
  JpegSegmentWalker walker(jpeg);
  const auto app0 = walker.next();
  if (!app0) return std::unexpected(std::string("truncated JPEG segment"));
  // The APP0 segment is kept in front, so the offset just past it, as the walker reports it, is
  // where the XMP segment goes.
  return app0->offset + app0->size;
}

// The segment is built first, so an oversized packet is reported even when the JPEG structure is
// also unusable.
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
  // The CRC is taken over the chunk type and data together, not over the length field.
  appendBigEndian(chunk, crc32(typed), 4);
  return chunk;
}

std::expected<std::string, std::string> pngXmpChunk(std::string_view packet) {
  // Keyword, its end, uncompressed, method 0, no language, no translation.
  return pngChunk("iTXt", std::string(kPngXmpKeyword) + std::string("\0\0\0\0\0", 5) + std::string(packet));
}

std::expected<std::string, std::string> embedInPng(std::string_view png, std::string_view packet) {
  PngChunkWalker walker(png);
  while (const auto chunk = walker.next()) {
    // Only the first IDAT matters: the XMP chunk goes before it, and a file with no IDAT at all is
    // refused.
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
  // The size field records the data length; an odd-length chunk then gets one zero pad byte so the
  // next chunk starts at an even offset.
  const auto size = webpChunkSize(data.size());
  if (!size) return std::unexpected(std::string(kWebpTooLarge));
  std::string chunk(fourcc);
  appendLittleEndian(chunk, *size, 4);
  chunk += data;
  if (data.size() % 2 == 1) chunk += '\0';
  return chunk;
}

// Prefixes the chunks with the RIFF tag, the RIFF size and the WEBP form type; the size comes from
// webpRiffSize, which fails past the container's limit.
std::expected<std::string, std::string> webpFile(std::string_view chunks) {
  const auto size = webpRiffSize(chunks.size());
  if (!size) return std::unexpected(std::string(kWebpTooLarge));
  std::string file = "RIFF";
  appendLittleEndian(file, *size, 4);
  return file + "WEBP" + std::string(chunks);
}

// The chunks of a well-formed WebP file, which must fill it exactly.
std::expected<std::string_view, std::string> webpChunks(std::string_view webp) {
  // The RIFF size at offset 4 counts everything after the first 8 bytes, so a well-formed file has
  // 8 + that size == its length.
  if (!isWebp(webp) || std::size_t{8} + readLittleEndian(webp, 4, 4) != webp.size()) {
    return std::unexpected(std::string("its RIFF size does not match the file"));
  }
  std::size_t end = 12;
  WebpChunkWalker walker(webp);
  while (const auto chunk = walker.next()) end = chunk->offset + chunk->size;
  // The walker must end exactly at the file's end; a shorter walk means a chunk it could not read
  // or trailing bytes.
  if (end != webp.size()) return std::unexpected(std::string("WebP file with a malformed chunk"));
  // Everything after the 12-byte RIFF/WEBP header.
  return webp.substr(12);
}

// The canvas of a simple (lossy VP8 or lossless VP8L) file, as a VP8X chunk.
std::expected<std::string, std::string> extendedHeaderFor(const WebpChunk& image) {
  std::uint32_t width = 0, height = 0;
  std::uint8_t flags = kWebpXmpFlag;
  const std::string_view data = image.data;
  // For lossy data, the 14-bit width and height follow three check bytes at offset 3, with two
  // scaling bits above each that the masks drop.
  if (image.fourcc == "VP8 " && data.size() >= 10 && data.substr(3, 3) == "\x9D\x01\x2A") {
    width = readLittleEndian(data, 6, 2) & 0x3FFF;
    height = readLittleEndian(data, 8, 2) & 0x3FFF;
  } else if (image.fourcc == "VP8L" && data.size() >= 5 && data[0] == '\x2F') {
    // For lossless data, the 32 bits after the signature byte hold width−1 and height−1 in 14 bits
    // each, then the alpha bit at bit 28; a stored 99 gives a width of 100.
    const std::uint32_t bits = readLittleEndian(data, 1, 4);
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
    if ((bits >> 28) & 1) flags |= kWebpAlphaFlag;
  } else {
    return std::unexpected(std::string("WebP file whose image data is not VP8 or VP8L"));
  }
  // Lossy dimensions can read as zero, and VP8X could not store 0 − 1.
  if (width == 0 || height == 0) return std::unexpected(std::string("WebP file with an empty canvas"));
  // Ten data bytes: flags, three reserved zero bytes, then canvas width−1 and height−1 in three
  // little-endian bytes each.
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
  // The first chunk decides between flagging an existing VP8X header and building a new one from
  // the image chunk.
  const auto first = walker.next();
  if (!first) return std::unexpected(std::string("WebP file without image data"));
  const auto xmp = webpChunk("XMP ", packet);
  if (!xmp) return xmp;
  std::string rest(*chunks);
  // A last chunk of odd size may lack its pad byte at the end of a file;
  // the chunk added after it must still begin at an even offset.
  if (rest.size() % 2 == 1) rest += '\0';
  if (first->fourcc == "VP8X") {
    if (first->data.size() < 10) return std::unexpected(std::string("WebP file with a malformed VP8X chunk"));
    // Within `rest`, byte 8 is the VP8X flags byte: 4 fourcc bytes and 4 size bytes come before
    // it.
    rest[8] = static_cast<char>(static_cast<std::uint8_t>(rest[8]) | kWebpXmpFlag);
    return webpFile(rest + *xmp);
  }
  auto header = extendedHeaderFor(*first);
  if (!header) return header;
  // A simple file becomes an extended one: VP8X first, then the original chunks, then the XMP
  // chunk last.
  return webpFile(*header + rest + *xmp);
}

// Any type other than .jpg or .png gets a WebP chunk; describeImage only reaches here after
// canDescribe has admitted one of the three types.
std::expected<std::string, std::string> replacementFor(std::string_view type, std::string_view packet) {
  if (type == ".jpg") return jpegSegment(packet);
  if (type == ".png") return pngXmpChunk(packet);
  return webpChunk("XMP ", packet);
}

std::unexpected<DescribeRefusal> refuse(DescribeRefusal::Reason reason, std::string detail) {
  return std::unexpected(DescribeRefusal{reason, std::move(detail)});
}

// The caption that the description would take the place of, if the
// packet has one.
std::optional<std::string_view> captionIn(std::string_view packet) {
  const auto entry = xmpDefaultDescription(packet);
  if (!entry) return std::nullopt;
  const std::string_view text = trimUnicodeSpace(*entry);
  // A blank entry, or one that isValidHexString accepts (a key rather than prose), is not a
  // caption, so it may be overwritten without leave.
  if (text.empty() || isValidHexString(text)) return std::nullopt;
  return text;
}

// `image` with the packet at `site` replaced by `packet`.
std::expected<std::string, std::string> withPacketReplaced(std::string_view image, std::string_view type,
                                                           const XmpPacketSite& site, std::string_view packet) {
  auto replacement = replacementFor(type, packet);
  if (!replacement) return replacement;
  // The replacement may differ in size from the old segment or chunk; only the bytes from
  // `site.start` to `site.start + site.size` are swapped.
  std::string out = std::string(image.substr(0, site.start)) + *replacement +
                    std::string(image.substr(site.start + site.size));
  if (type != ".webp") return out;
  // The RIFF size follows the chunk's new size, and the extended header says there is XMP.
  if (std::string_view(out).substr(12, 4) == "VP8X" && out.size() > 20) {
    // An empty VP8X chunk has no flags byte: byte 20 is the next chunk's.
    if (readLittleEndian(out, 16, 4) == 0) return std::unexpected(std::string("WebP file with a malformed VP8X chunk"));
    out[20] = static_cast<char>(static_cast<std::uint8_t>(out[20]) | kWebpXmpFlag);
  }
  // The old RIFF size is dropped and rewritten from the spliced chunks, whose total length has
  // changed.
  return webpFile(std::string_view(out).substr(12));
}

}  // namespace

// The description goes into the x-default entry of a dc:description Alt list, the entry that
// captionIn reads back.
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

// The type gate matches canDescribe; a file that detectFileType calls WebP but isWebp rejects
// falls through to the refusal.
std::expected<std::string, std::string> embedXmpPacket(std::string_view image, std::string_view packet) {
  const std::string_view type = detectFileType(image);
  if (type == ".jpg") return embedInJpeg(image, packet);
  if (type == ".png") return embedInPng(image, packet);
  if (type == ".webp" && isWebp(image)) return embedInWebp(image, packet);
  return std::unexpected("cannot add XMP to " + std::string(describeFileKind(image)) +
                         ": only to JPEG, PNG and WebP images");
}

bool canDescribe(std::string_view image) {
  const std::string_view type = detectFileType(image);
  return type == ".jpg" || type == ".png" || (type == ".webp" && isWebp(image));
}

std::expected<std::string, DescribeRefusal> describeImage(std::string_view image, std::string_view description,
                                                          const DescribeOptions& options) {
  using Reason = DescribeRefusal::Reason;
  // Checked first, so an unsupported file is refused by its kind before any parsing.
  if (!canDescribe(image)) return refuse(Reason::kUnsupportedType, std::string(describeFileKind(image)));
  const std::string_view type = detectFileType(image);
  // A WebP file whose RIFF size or chunks do not fit together is refused as malformed before its
  // XMP is searched or edited.
  if (type == ".webp") {
    if (auto chunks = webpChunks(image); !chunks) return refuse(Reason::kMalformed, chunks.error());
  }
  const auto site = findXmpPacketSite(image, type);
  if (!site) return std::unexpected(site.error());
  // With no packet, a new one is embedded; any embedding failure is a malformed file, since the
  // type was already admitted.
  if (!*site) {
    auto embedded = embedXmpPacket(image, makeXmpDescriptionPacket(description));
    if (!embedded) return refuse(Reason::kMalformed, embedded.error());
    return *std::move(embedded);
  }
  // A packet that cannot be edited is refused as such first, so that leave
  // to replace a caption never meets a second refusal.
  const auto edited = setXmpDescription((*site)->packet, description);
  if (!edited) return refuse(Reason::kUneditableXmp, edited.error());
  if (const auto caption = captionIn((*site)->packet); caption && !options.replaceCaptions) {
    return refuse(Reason::kCaption, std::string(*caption));
  }
  // Reached only after the packet was editable and any caption was allowed to go.
  auto replaced = withPacketReplaced(image, type, **site, *edited);
  if (!replaced) return refuse(Reason::kMalformed, replaced.error());
  return *std::move(replaced);
}

}  // namespace nft
