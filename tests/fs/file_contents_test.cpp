#include "fs/file_contents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 12));
  return bytes;
}

TEST(FileContentsTest, ReadsWholeFilesOfAnySize) {
  TempDir dir;
  // Small files are copied, large ones mapped: both read alike.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{200001},
                                 std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
    const std::string bytes = patterned(size);
    const auto read = readWholeFile(dir.write("f" + std::to_string(size), bytes));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->view(), bytes);
    EXPECT_TRUE(read->intact());
  }
  // Files that report no size are read to their end.
  const auto status = readWholeFile("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->view().find("Name:"), std::string_view::npos);
}

TEST(FileContentsTest, ReadFailuresNameThePath) {
  TempDir dir;
  const auto missing = readWholeFile(dir.path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "open " + dir.path("missing") + ": No such file or directory");
  const auto directory = readWholeFile(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error(), "read " + dir.path() + ": Is a directory");
}

TEST(FileContentsTest, AFileCutShortWhileMappedReadsAsZerosAndIsNotIntact) {
  TempDir dir;
  const std::string path = dir.write("block", patterned(4 << 20));
  auto contents = readWholeFile(path);
  ASSERT_TRUE(contents.has_value());
  ASSERT_EQ(::truncate(path.c_str(), 1 << 20), 0);

  // Touching the pages past the cut would raise SIGBUS; the run survives it.
  const std::string_view bytes = contents->view();
  std::size_t nonZero = 0;
  for (std::size_t i = 2 << 20; i < bytes.size(); i += 4096) nonZero += bytes[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(bytes.substr(0, 4096), patterned(4096));
  EXPECT_FALSE(contents->intact());

  // Another mapping, made afterwards, is not marked by the first one's damage.
  const auto fresh = readWholeFile(dir.write("other", patterned(2 << 20)));
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->intact());
}

}  // namespace
}  // namespace nft
