// The description search and type detection on random bytes. The text
// patterns are checked against a reference that asks the matcher for the
// group itself: wherever they give an answer, the search gives exactly that,
// and only where they give none may the fallbacks answer. The same bytes are
// also put in a PNG the ways tools keep text there, compressed or encoded,
// where the answer is known: the packet's own patterns, the text itself, or
// the ImageDescription of the bytes read as EXIF.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <re2/re2.h>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

#include "image/containers/file_type.h"
#include "image/containers/png_chunks.h"
#include "image/description/description_metadata.h"
#include "image/description/exif_description.h"
#include "image/description/hex_description.h"
#include "image/description/text_patterns.h"
#include "util/crc32.h"
#include "util/hex.h"
#include "util/unicode.h"

namespace {

using namespace std::string_literals;

std::optional<std::string> reference(std::string_view text) {
  static const auto patterns = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return std::array<std::unique_ptr<RE2>, 3>{
        std::make_unique<RE2>(R"(<dc:description>\s*<rdf:Alt>\s*<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)", options),
        std::make_unique<RE2>(R"(<rdf:li xml:lang=['"]x-default['"]>([^<]+)</rdf:li>)", options),
        std::make_unique<RE2>(R"(ImageDescription[^:]*:\s*([0-9a-fA-F\s]{32,}))", options)};
  }();
  for (const auto& pattern : patterns) {
    re2::StringPiece groups[2];
    if (!pattern->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups, 2)) {
      continue;
    }
    const std::string_view candidate = nft::trimUnicodeSpace(std::string_view(groups[1].data(), groups[1].size()));
    if (!candidate.empty() && nft::isValidHexString(candidate)) return std::string(candidate);
  }
  return std::nullopt;
}

std::optional<std::string> hexDescription(std::string_view text) {
  const std::string_view trimmed = nft::trimUnicodeSpace(text);
  if (trimmed.empty() || !nft::isValidHexString(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> search(std::string_view bytes) {
  const auto found = nft::extractDescriptionFromMetadata(bytes);
  if (!found) return std::nullopt;
  // Whatever is found is a hex description, trimmed.
  if (!nft::isValidHexString(*found) || nft::trimUnicodeSpace(*found) != *found) std::abort();
  return *found;
}

std::string deflated(std::string_view text) {
  std::string out(compressBound(text.size()), '\0');
  uLongf length = out.size();
  if (compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
               text.size()) != Z_OK) {
    std::abort();
  }
  out.resize(length);
  return out;
}

std::string pngWithText(std::string_view type, std::string_view data) {
  std::string png(nft::kPngSignature);
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((data.size() >> shift) & 0xFF);
  const std::string typed = std::string(type) + std::string(data);
  const std::uint32_t crc = nft::crc32(typed);
  png += typed;
  for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((crc >> shift) & 0xFF);
  return png + "\0\0\0\0IEND\xAE\x42\x60\x82"s;
}

// `bytes` as the XMP packet of a PNG, compressed or as a raw profile: the
// file's own text comes first, then the packet's.
void checkPacketHeldIn(const std::string& png, std::string_view packet) {
  const auto expected = reference(png) ? reference(png) : reference(packet);
  if (search(png) != expected) std::abort();
}

void checkWrappedInPng(std::string_view bytes) {
  const std::string z = deflated(bytes);
  checkPacketHeldIn(pngWithText("iTXt", "XML:com.adobe.xmp\0\1\0\0\0"s + z), bytes);
  const std::string raw = "\nxmp\n" + std::to_string(bytes.size()) + "\n" + nft::toLowerHex(bytes) + "\n";
  checkPacketHeldIn(pngWithText("zTXt", "Raw profile type xmp\0\0"s + deflated(raw)), bytes);
  // The same with the length padded, as GraphicsMagick writes it.
  const std::string padded = "\ngeneric profile\n    " + std::to_string(bytes.size()) + " \n" + nft::toLowerHex(bytes);
  checkPacketHeldIn(pngWithText("tEXt", "Raw profile type xmp\0"s + padded), bytes);
  // The bytes as EXIF in a raw profile, as exiv2 writes it: the file's own
  // text comes first, then the EXIF's ImageDescription.
  const std::string exif = "\nexif\n" + std::to_string(bytes.size()) + "\n" + nft::toLowerHex(bytes) + "\n";
  const std::string rawExif = pngWithText("zTXt", "Raw profile type exif\0\0"s + deflated(exif));
  const auto inExif = nft::readExifBlockImageDescription(bytes);
  const auto fromExif = reference(rawExif) ? reference(rawExif) : inExif ? hexDescription(*inExif) : std::nullopt;
  if (search(rawExif) != fromExif) std::abort();

  const std::string description = pngWithText("zTXt", "Description\0\0"s + z);
  const auto expected = reference(description) ? reference(description) : hexDescription(bytes);
  if (search(description) != expected) std::abort();
  // The bytes themselves as a raw profile's text: any answer is a valid one.
  search(pngWithText("zTXt", "Raw profile type xmp\0\0"s + z));
}

// Every candidate of the text patterns, in order.
std::vector<std::string> patternCandidates(std::string_view bytes, const nft::TextPatternLeads* leads) {
  std::vector<std::string> seen;
  nft::visitTextPatternCandidates(
      bytes, nullptr,
      [&seen](const nft::DescriptionCandidate& candidate) {
        seen.push_back(std::to_string(static_cast<int>(candidate.field)) + ":" + std::string(candidate.text));
        return false;
      },
      leads);
  return seen;
}

// The leads scanned a piece at a time, at a cut the bytes choose, are where
// each first occurs, and the patterns started from them give the same
// candidates as over the whole (the later places of the search do not use
// the leads).
void checkLeadsInPieces(std::string_view bytes) {
  const std::size_t pieceSize = bytes.empty() ? 1 : static_cast<unsigned char>(bytes[0]) % 40 + 1;
  nft::TextPatternLeads leads;
  for (std::size_t offset = 0; offset < bytes.size(); offset += pieceSize) leads.scan(bytes.substr(offset, pieceSize));
  for (std::size_t k = 0; k < nft::kTextPatternCount; ++k) {
    if (leads.earliest(k) != bytes.find(nft::textPatternLead(k))) std::abort();
  }
  if (patternCandidates(bytes, &leads) != patternCandidates(bytes, nullptr)) std::abort();
  // The quick search of a lead over the whole input, for the patterns'
  // leads and for one the bytes choose from themselves.
  for (std::size_t k = 0; k < nft::kTextPatternCount; ++k) {
    if (nft::findLead(bytes, nft::textPatternLead(k)) != bytes.find(nft::textPatternLead(k))) std::abort();
  }
  if (bytes.size() >= 2) {
    const std::size_t length = 2 + static_cast<unsigned char>(bytes[1]) % 23;
    const std::string_view own = bytes.substr(bytes.size() / 2, length);
    if (nft::findLead(bytes, own) != bytes.find(own)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = search(bytes);
  const auto expected = reference(bytes);
  if (expected && found != expected) std::abort();
  if (!expected && found) {
    // Binary EXIF answers next; after it, only what a PNG's text chunks hold.
    const auto exif = nft::findExifImageDescription(bytes);
    const auto fromExif = exif ? hexDescription(*exif) : std::nullopt;
    if (fromExif ? found != fromExif : !bytes.starts_with(nft::kPngSignature)) std::abort();
  }
  checkWrappedInPng(bytes);
  checkLeadsInPieces(bytes);

  const std::string_view type = nft::detectFileType(bytes);
  if (type != ".jpg" && type != ".png" && type != ".gif" && type != ".webp" && type != ".xcf" && type != ".bin") {
    std::abort();
  }
  return 0;
}
