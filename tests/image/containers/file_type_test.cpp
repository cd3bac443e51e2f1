#include "image/containers/file_type.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

using namespace std::string_literals;

TEST(DetectFileTypeTest, NamesDataByItsLeadingBytes) {
  const std::pair<std::string, std::string_view> cases[] = {
      {""s, ".bin"},
      {"\xFF\xD8\xFF"s, ".bin"},
      {"\xFF\xD8\x00\x00"s, ".jpg"},
      {"\xFF\xD8\xFF\xE0 rest"s, ".jpg"},
      {"\x89PNG\r\n\x1A"s, ".bin"},
      {"\x89PNG\r\n\x1A\n"s, ".png"},
      {"GIF89"s, ".bin"},
      {"GIF89a"s, ".gif"},
      {"GIF87a..."s, ".gif"},
      {"GIF88a"s, ".bin"},
      {"RIFF\x24\x08\x00\x00WAVEfmt "s, ".webp"},
      {"RIFF"s, ".webp"},
      {"gimp xcf"s, ".bin"},
      {"gimp xcf v011"s, ".xcf"},
      {"\x00\x00\x00\x00"s, ".bin"},
  };
  for (const auto& [data, extension] : cases) EXPECT_EQ(detectFileType(data), extension) << data;
}

}  // namespace
}  // namespace nft
