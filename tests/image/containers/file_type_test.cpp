/*
 * Checks detectFileType, which maps leading bytes to an extension and falls back to ".bin", and
 * describeFileKind, which gives words naming the kind of data. The second test also pins that
 * HEIF, AVIF and other ftyp data, which describeFileKind tells apart by brand, still get ".bin"
 * from detectFileType.
 */
#include "image/containers/file_type.h"

#include <gtest/gtest.h>

#include "support/chain_maker.h"
#include "support/heif_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;

TEST(DetectFileTypeTest, NamesDataByItsLeadingBytes) {
  // Each case pairs data with the extension expected: a prefix one byte short of a signature, such
  // as the first seven PNG bytes or "GIF89", gives ".bin", while "RIFF" alone already gives
  // ".webp" whatever follows it.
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

TEST(DescribeFileKindTest, NamesHeifAndAvifByTheirBrandsAndLeavesTheirExtensionAlone) {
  // Written by scripts/make-metadata-fixtures.sh with heif-enc.
  const std::string heic = testing::fixture("heif/plain.heic");
  const std::string avif = testing::fixture("heif/heif_enc.avif");
  const std::string video = testing::ftypBox("isom", {"mp41"});
  const std::pair<std::string, std::string_view> cases[] = {
      {heic, "a HEIF image"},
      {avif, "an AVIF image"},
      {testing::ftypBox("mif1", {}), "a HEIF image"},
      {video, "a file of unknown type"},
      {"II*\0\x08\0\0\0"s, "a TIFF image"},
      {"\x89PNG\r\n\x1A\n"s, "a PNG image"},
      {"RIFF\x24\x08\x00\x00WAVEfmt "s, "a RIFF file that is not WebP"},
  };
  for (const auto& [data, words] : cases) EXPECT_EQ(describeFileKind(data), words) << words;
  // A chain keeps naming them as it did.
  for (const std::string& data : {heic, avif, video}) EXPECT_EQ(detectFileType(data), ".bin");
}

}  // namespace
}  // namespace nft
