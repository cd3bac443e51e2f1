/*
 * Identifies a file from its leading bytes. detectFileKind checks a fixed signature table, and
 * detectFileType and describeFileKind turn that kind into an extension or a phrase.
 * describeFileKind asks the TIFF and HEIF header checks first, since the table has no entry for
 * either.
 */
#include "image/containers/file_type.h"

#include "image/containers/heif_brands.h"
#include "image/containers/tiff_ifd.h"
#include "image/containers/webp_chunks.h"

namespace nft {

namespace {

struct Signature {
  std::string_view leadingBytes;
  FileKind kind;
};

using namespace std::string_view_literals;

// In the order tried; the first whose bytes lead the data wins.
constexpr Signature kSignatures[] = {
    {"\xFF\xD8"sv, FileKind::kJpeg},
    {"\x89PNG\r\n\x1A\n"sv, FileKind::kPng},
    {"GIF87a"sv, FileKind::kGif},
    {"GIF89a"sv, FileKind::kGif},
    {"RIFF"sv, FileKind::kRiff},
    {"gimp xcf "sv, FileKind::kXcf},
};

// Shorter data is kUnknown even when it begins with a known signature: a three-byte input that
// starts with the two JPEG bytes still gives ".bin".
constexpr std::size_t kShortestTyped = 4;

}  // namespace

FileKind detectFileKind(std::string_view data) {
  if (data.size() < kShortestTyped) return FileKind::kUnknown;
  // No signature here is a prefix of another, so at most one entry can match a given input.
  for (const Signature& signature : kSignatures) {
    if (data.starts_with(signature.leadingBytes)) return signature.kind;
  }
  return FileKind::kUnknown;
}

std::string_view detectFileType(std::string_view data) {
  switch (detectFileKind(data)) {
    case FileKind::kJpeg: return ".jpg";
    case FileKind::kPng: return ".png";
    case FileKind::kGif: return ".gif";
    case FileKind::kRiff: return ".webp";
    case FileKind::kXcf: return ".xcf";
    case FileKind::kUnknown: break;
  }
  return ".bin";
}

std::string_view describeFileKind(std::string_view data) {
  // TIFF, HEIF and AVIF have no extension of their own here: they are
  // named by their headers.
  if (isTiff(data)) return "a TIFF image";
  switch (heifKindOf(data)) {
    case HeifKind::kHeif: return "a HEIF image";
    case HeifKind::kAvif: return "an AVIF image";
    case HeifKind::kNone: break;
  }
  switch (detectFileKind(data)) {
    case FileKind::kJpeg: return "a JPEG image";
    case FileKind::kPng: return "a PNG image";
    case FileKind::kGif: return "a GIF image";
    // Unlike detectFileType, which calls any RIFF container ".webp", this asks isWebp before
    // saying WebP.
    case FileKind::kRiff: return isWebp(data) ? "a WebP image" : "a RIFF file that is not WebP";
    case FileKind::kXcf: return "a GIMP XCF image";
    case FileKind::kUnknown: break;
  }
  return "a file of unknown type";
}

}  // namespace nft
