#include "blocks/block_loader.h"

#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/capture.h"
#include "support/open_watch.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::CapturedConsole;
using testing::TempDir;

const char* const kUsualNames[] = {
    "block_0_genesis.jpg",     "block_1_encrypted.bin", "block_2_encrypted.bin",
    "block_3_encrypted.bin",   "block_4_encrypted.bin", "block_5_encrypted.bin",
};

std::vector<std::string> filenamesOf(const std::vector<Block>& blocks) {
  std::vector<std::string> names;
  for (const Block& block : blocks) names.push_back(block.Filename);
  return names;
}

TEST(BlockLoaderTest, LoadsTheUsualDirectoryInOrder) {
  TempDir dir;
  for (const char* name : kUsualNames) dir.write(name, std::string("content of ") + name);
  CapturedConsole captured;

  const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  ASSERT_EQ(blocks->size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const Block& block = (*blocks)[i];
    EXPECT_EQ(block.Index, static_cast<std::int64_t>(i));
    EXPECT_EQ(block.Filename, kUsualNames[i]);
    EXPECT_EQ(block.Data.view(), std::string("content of ") + kUsualNames[i]);
    EXPECT_EQ(block.IsEncrypted, i != 0);
    EXPECT_EQ(block.Description, "");
  }
  // MD5("content of block_0_genesis.jpg"), worked out with md5sum.
  const Md5Digest expected = {0x11, 0xbd, 0x38, 0x91, 0x7a, 0x06, 0xf8, 0x73,
                              0x07, 0x9d, 0x51, 0x78, 0x39, 0x07, 0x61, 0x71};
  EXPECT_EQ((*blocks)[0].MD5Hash, expected);
  EXPECT_EQ(captured.out(), "");
}

TEST(BlockLoaderTest, SortsByNumberStablyAndSkipsWhatIsNotABlock) {
  TempDir dir;
  for (const char* name : {"block_60_a", "block_10_unencrypted.jpg", "block_030_Encrypted.bin",
                           "block_20_b", "block_40_b", "block_20_a", "Block_1_encrypted.bin",
                           "readme.txt"}) {
    dir.write(name, "x");
  }
  std::filesystem::create_directory(dir.path("block_4_encrypted"));
  dir.write("block_x_encrypted.bin", "x");
  dir.write("block_3_", "x");
  CapturedConsole captured;

  const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  EXPECT_EQ(filenamesOf(*blocks),
            (std::vector<std::string>{"block_10_unencrypted.jpg", "block_20_a", "block_20_b",
                                      "block_030_Encrypted.bin", "block_40_b", "block_60_a"}));
  EXPECT_TRUE((*blocks)[0].IsEncrypted);   // a plain substring test
  EXPECT_FALSE((*blocks)[3].IsEncrypted);  // case matters
  EXPECT_EQ(captured.out(),
            "Warning: Could not parse filename block_3_, skipping\n"
            "Warning: Could not parse filename block_x_encrypted.bin, skipping\n");
}

TEST(BlockLoaderTest, InsistsOnExactlySixBlocks) {
  for (const int count : {0, 5, 7}) {
    TempDir dir;
    for (int i = 0; i < count; ++i) dir.write("block_" + std::to_string(i) + "_x", "x");
    CapturedConsole captured;
    const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error(), "expected 6 blocks, found " + std::to_string(count));
  }
}

TEST(BlockLoaderTest, FailsOnABlockThatIsNotARegularFileWithoutBlocking) {
  // Each stands where block_3 should be; none may be read, and a FIFO with
  // no writer must not make the loader wait.
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"a link to a directory", [](const std::string& path) {
         std::filesystem::create_directory(path + ".target");
         ASSERT_EQ(::symlink((path + ".target").c_str(), path.c_str()), 0);
       }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to an endless device", [](const std::string& path) {
         ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
       }},
  };
  for (const auto& [what, plant] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    for (const char* name : kUsualNames) {
      if (std::string_view(name) != "block_3_encrypted.bin") dir.write(name, "x");
    }
    plant(dir.path("block_3_encrypted.bin"));
    CapturedConsole captured;
    const auto blocks = loadBlockchainFiles(dir.path() + "//", captured.console());
    ASSERT_FALSE(blocks.has_value());
    EXPECT_TRUE(blocks.error().starts_with("failed to read block file " + dir.path() + "/block_3_encrypted.bin: "))
        << blocks.error();
  }

  TempDir dir;
  dir.write("block_1_encrypted.bin", "x");
  CapturedConsole captured;
  const auto notADirectory = loadBlockchainFiles(dir.path("block_1_encrypted.bin"), captured.console());
  ASSERT_FALSE(notADirectory.has_value());
  EXPECT_TRUE(notADirectory.error().starts_with("failed to read blockchain directory: "));
}

TEST(BlockLoaderTest, CountsTheNamesBeforeReadingAnyFile) {
  // Seven names, two of which could never be read: the count fails first,
  // and the warnings are printed as they always were.
  TempDir dir;
  for (const char* name : kUsualNames) dir.write(name, "x");
  ASSERT_EQ(::mkfifo(dir.path("block_7_encrypted.bin").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.path("block_3_more").c_str()), 0);
  dir.write("block_x_encrypted.bin", "x");
  CapturedConsole captured;
  const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
  ASSERT_FALSE(blocks.has_value());
  EXPECT_EQ(blocks.error(), "expected 6 blocks, found 8");
  EXPECT_EQ(captured.out(), "Warning: Could not parse filename block_x_encrypted.bin, skipping\n");
}

TEST(BlockLoaderTest, AFifoOrDeviceAtABlockNameIsNeverOpened) {
  // Opening a device can have effects of its own, and a FIFO may never end:
  // neither the read-ahead nor the loading opens one, even non-blocking.
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0644); }},
      {"a character device", [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3));  // the numbers of /dev/null
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : kUsualNames) dir.write(name, "content");
    const std::string path = dir.path("block_3_encrypted.bin");
    std::filesystem::remove(path);
    if (c.make(path) != 0) {
      ADD_FAILURE() << "cannot make " << c.what << " (a device needs root)";  // never passes silently
      continue;
    }
    testing::OpenWatch watch(path);
    CapturedConsole captured;

    const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error(), "failed to read block file " + path + ": open " + path + ": not a regular file");
    EXPECT_EQ(watch.opens(), 0);
  }
}

}  // namespace
}  // namespace nft
