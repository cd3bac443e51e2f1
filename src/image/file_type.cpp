#include "image/file_type.h"

#include "image/tiff_ifd.h"
#include "image/webp_chunks.h"

namespace nft {

namespace {

struct Signature {
  std::string_view leadingBytes;
  std::string_view extension;
};

using namespace std::string_view_literals;

// In the order tried; the first whose bytes lead the data wins.
constexpr Signature kSignatures[] = {
    {"\xFF\xD8"sv, ".jpg"},
    {"\x89PNG\r\n\x1A\n"sv, ".png"},
    {"GIF87a"sv, ".gif"},
    {"GIF89a"sv, ".gif"},
    {"RIFF"sv, ".webp"},
    {"gimp xcf "sv, ".xcf"},
};

constexpr std::size_t kShortestTyped = 4;

}  // namespace

std::string_view detectFileType(std::string_view data) {
  if (data.size() < kShortestTyped) return ".bin";
  for (const Signature& signature : kSignatures) {
    if (data.starts_with(signature.leadingBytes)) return signature.extension;
  }
  return ".bin";
}

std::string_view describeFileKind(std::string_view data) {
  // TIFF has no extension of its own here: it is named by its header.
  if (isTiff(data)) return "a TIFF image";
  const std::string_view type = detectFileType(data);
  if (type == ".jpg") return "a JPEG image";
  if (type == ".png") return "a PNG image";
  if (type == ".gif") return "a GIF image";
  if (type == ".webp") return isWebp(data) ? "a WebP image" : "a RIFF file that is not WebP";
  if (type == ".xcf") return "a GIMP XCF image";
  return "a file of unknown type";
}

}  // namespace nft
