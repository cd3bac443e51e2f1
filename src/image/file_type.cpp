#include "image/file_type.h"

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

}  // namespace nft
