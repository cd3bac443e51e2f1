/*
 * Checks loadBlockchainFiles against directories built in a TempDir: which names become blocks and
 * in what order, how the error cause is worded when there are not six blocks, and how entries that
 * are not regular files stop the loading. Each test writes entries, captures console output
 * through CapturedConsole, and compares both the returned blocks or error and the printed
 * warnings. The loader is expected to take names in byte order, to warn about a block_ name that
 * does not scan only when it reaches that name, and never to open a FIFO or device.
 */
#include "blocks/block_loader.h"

#include "blocks/block_digests.h"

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

// The six names of a complete chain; only the first lacks the word encrypted, so only block 0 is
// expected to load as not encrypted.
const char* const kUsualNames[] = {
    "block_0_genesis.jpg",     "block_1_encrypted.bin", "block_2_encrypted.bin",
    "block_3_encrypted.bin",   "block_4_encrypted.bin", "block_5_encrypted.bin",
};

// Keeps only the names so a whole sorted list can be checked with one EXPECT_EQ.
std::vector<std::string> filenamesOf(const std::vector<Block>& blocks) {
  std::vector<std::string> names;
  for (const Block& block : blocks) names.push_back(block.Filename);
  return names;
}

TEST(BlockLoaderTest, LoadsTheUsualDirectoryInOrder) {
  TempDir dir;
  // Every file gets different content, so a block carrying another file's Data would fail the
  // check below.
  for (const char* name : kUsualNames) dir.write(name, std::string("content of ") + name);
  CapturedConsole captured;

  auto loaded = loadBlockchainFiles(dir.path(), captured.console());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().cause;
  std::vector<Block>& blocks = loaded->blocks;
  ASSERT_EQ(blocks.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const Block& block = blocks[i];
    EXPECT_EQ(block.Index, static_cast<std::int64_t>(i));
    EXPECT_EQ(block.Filename, kUsualNames[i]);
    EXPECT_EQ(block.Data.view(), std::string("content of ") + kUsualNames[i]);
    EXPECT_EQ(block.IsEncrypted, i != 0);
    EXPECT_EQ(block.Description, "");
  }
  // MD5("content of block_0_genesis.jpg"), worked out with md5sum.
  const Md5Digest expected = {0x11, 0xbd, 0x38, 0x91, 0x7a, 0x06, 0xf8, 0x73,
                              0x07, 0x9d, 0x51, 0x78, 0x39, 0x07, 0x61, 0x71};
  // Taken beside the run that follows the loading.
  BlockDigests digests = BlockDigests::start(blocks, BlockDigests::Order::kAhead);
  // blocks[0].MD5Hash is compared only after finish, so the digest is expected to come from the
  // start and finish pair, not from the loading.
  ASSERT_TRUE(digests.finish(blocks).has_value());
  EXPECT_EQ(blocks[0].MD5Hash, expected);
  // All six usual names scan, so nothing is printed.
  EXPECT_EQ(captured.out(), "");
}

TEST(BlockLoaderTest, SortsByNumberStablyAndSkipsWhatIsNotABlock) {
  TempDir dir;
  // Written out of numeric order so the result cannot come from creation order; block_20_a and
  // block_20_b share number 20 and come back in name order, and Block_1 and readme.txt are dropped
  // with no warning.
  for (const char* name : {"block_60_a", "block_10_unencrypted.jpg", "block_030_Encrypted.bin",
                           "block_20_b", "block_40_b", "block_20_a", "Block_1_encrypted.bin",
                           "readme.txt"}) {
    dir.write(name, "x");
  }
  // A real directory whose name scans as block 4 is passed over silently, unlike a link to a
  // directory in a later test, which stops the loading.
  std::filesystem::create_directory(dir.path("block_4_encrypted"));
  dir.write("block_x_encrypted.bin", "x");
  // Ends right after the second underscore, so the type word is empty and the name does not scan.
  dir.write("block_3_", "x");
  CapturedConsole captured;

  const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
  ASSERT_TRUE(blocks.has_value()) << blocks.error().cause;
  EXPECT_EQ(filenamesOf(blocks->blocks),
            (std::vector<std::string>{"block_10_unencrypted.jpg", "block_20_a", "block_20_b",
                                      "block_030_Encrypted.bin", "block_40_b", "block_60_a"}));
  EXPECT_TRUE(blocks->blocks[0].IsEncrypted);   // a plain substring test
  EXPECT_FALSE(blocks->blocks[3].IsEncrypted);  // case matters
  // Only block_ names that fail to scan are warned about, in byte order: '3' sorts before 'x'.
  EXPECT_EQ(captured.out(),
            "Warning: Could not parse filename block_3_, skipping\n"
            "Warning: Could not parse filename block_x_encrypted.bin, skipping\n");
}

TEST(BlockLoaderTest, SaysWhatWasCountedWhenThereAreNotSix) {
  struct Case {
    std::vector<std::string> names;
    std::string cause;
  };
  // Each cause says what was counted: nothing that scans, the list of numbers found, or two files
  // sharing a number when a duplicate explains the count. With three files all numbered 1, the
  // number is listed once and no pair is named.
  const Case cases[] = {
      {{}, "expected 6 blocks, found 0: no file is named block_<number>_<type>"},
      {{"block_0_g", "block_1_e", "block_2_e", "block_4_e", "block_5_e"},
       "expected 6 blocks, found 5: numbers 0, 1, 2, 4, 5"},
      {{"block_0_g", "block_1_e", "block_1_e.bak", "block_2_e", "block_3_e", "block_4_e", "block_5_e"},
       "expected 6 blocks, found 7: block_1_e and block_1_e.bak both have number 1"},
      {{"block_0_g", "block_1_e", "block_2_e", "block_3_e", "block_4_e", "block_5_e", "block_6_e"},
       "expected 6 blocks, found 7: numbers 0, 1, 2, 3, 4, 5, 6"},
      {{"block_1_a", "block_1_b", "block_1_c"}, "expected 6 blocks, found 3: numbers 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& name : c.names) dir.write(name, "x");
    CapturedConsole captured;
    const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error().report, kInvalidBlockchain);
    EXPECT_EQ(blocks.error().cause, c.cause);
  }

  TempDir crowded;
  // Twenty names that scan, numbered 0 to 19.
  for (int i = 0; i < 20; ++i) crowded.write("block_" + std::to_string(i) + "_x", "x");
  CapturedConsole captured;
  const auto blocks = loadBlockchainFiles(crowded.path(), captured.console());
  ASSERT_FALSE(blocks.has_value());
  // The list stops after twelve numbers and counts the rest: 20 - 12 = 8 more.
  EXPECT_EQ(blocks.error().cause,
            "expected 6 blocks, found 20: numbers 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 8 more");
}

// What stands at a name in a listing.
enum class Entry { kFile, kDirectoryLink, kDanglingLink, kFifo, kDeviceLink };

// Creates one kind of entry at name in dir. The ASSERTs return from plant only, so a failed
// symlink or mkfifo is recorded as a failure while the caller goes on.
void plant(const TempDir& dir, const std::string& name, Entry entry) {
  const std::string path = dir.path(name);
  switch (entry) {
    case Entry::kFile: dir.write(name, "x"); break;
    case Entry::kDirectoryLink:
      std::filesystem::create_directory(dir.path("target.d"));
      // The link resolves to a directory, so the entry behind the name is not a regular file.
      ASSERT_EQ(::symlink(dir.path("target.d").c_str(), path.c_str()), 0);
      break;
    case Entry::kDanglingLink: ASSERT_EQ(::symlink(dir.path("nowhere").c_str(), path.c_str()), 0); break;
    case Entry::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    // A link to a character device reaches a device without needing root, unlike mknod in the next
    // test.
    case Entry::kDeviceLink: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
  }
}

TEST(BlockLoaderTest, TakesEntriesInOrderOfNameAndStopsAtTheFirstThatCannotBeRead) {
  // Names are taken in byte order: "block_ ..." before "block_+...",
  // "block_+..." before "block_0...", and
  // "block_3_\n..." before "block_3_e...". A name that does not scan is
  // warned about only if the loading reaches it.
  const std::string kBadSign = "block_+-1_x";          // first of all; never scans
  const std::string kLineFeed = "block_3_\nx";         // between block_2 and block_3; never scans
  const std::string kLetters = "block_x_encrypted.bin";  // last of all; never scans
  // The exact line printed for a name that does not scan.
  auto warning = [](const std::string& name) { return "Warning: Could not parse filename " + name + ", skipping\n"; };
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, Entry>> extra;  // beside the six usual regular files
    std::string out;
    std::string cause;  // its start
  };
  // Each case puts a bad entry among names that do not scan, placed before or after it in byte
  // order, so the warnings printed show how far the loading got before it stopped.
  const Case cases[] = {
      {"a link to a directory between two warnings",
       {{kBadSign, Entry::kFile}, {"block_2_dirlink", Entry::kDirectoryLink}, {kLineFeed, Entry::kFile}},
       warning(kBadSign), "cannot read block file DIR/block_2_dirlink: not a regular file"},
      {"a dangling link first of all",
       {{"block_ 0_x", Entry::kDanglingLink}, {kBadSign, Entry::kFile}, {kLineFeed, Entry::kFile}},
       "", "cannot read block file DIR/block_ 0_x: No such file or directory"},
      {"a FIFO after every warning, with a count that is wrong",
       {{kBadSign, Entry::kFile}, {kLineFeed, Entry::kFile}, {"block_7_fifo", Entry::kFifo}},
       warning(kBadSign) + warning(kLineFeed), "cannot read block file DIR/block_7_fifo: not a regular file"},
      {"a device last of all",
       {{kLineFeed, Entry::kFile}, {"block_9_zero", Entry::kDeviceLink}, {kLetters, Entry::kFile}},
       warning(kLineFeed), "cannot read block file DIR/block_9_zero: not a regular file"},
      {"every entry readable, with a count that is wrong",
       {{kBadSign, Entry::kFile}, {"block_6_more", Entry::kFile}, {kLineFeed, Entry::kFile}, {kLetters, Entry::kFile}},
       warning(kBadSign) + warning(kLineFeed) + warning(kLetters), "expected 6 blocks, found 7: "},
      {"every entry readable, with a count that is right",
       {{kBadSign, Entry::kFile}, {kLineFeed, Entry::kFile}, {kLetters, Entry::kFile}},
       warning(kBadSign) + warning(kLineFeed) + warning(kLetters), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The six usual blocks make the count right unless a case adds another name that scans.
    for (const char* name : kUsualNames) dir.write(name, "x");
    for (const auto& [name, entry] : c.extra) plant(dir, name, entry);
    CapturedConsole captured;
    const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
    EXPECT_EQ(captured.out(), c.out);
    // An empty cause means the run must succeed; the warnings were still compared above.
    if (c.cause.empty()) {
      EXPECT_TRUE(blocks.has_value()) << blocks.error().cause;
      continue;
    }
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error().report, kInvalidBlockchain);
    std::string cause = c.cause;
    // The cause carries the real temporary path, so the first DIR in the expected text is replaced
    // by dir.path() before the prefix check.
    if (cause.find("DIR") != std::string::npos) cause.replace(cause.find("DIR"), 3, dir.path());
    // Only the start is compared: the count case ends its expected cause after the colon, leaving
    // the number list unchecked.
    EXPECT_TRUE(blocks.error().cause.starts_with(cause)) << blocks.error().cause;
  }

  TempDir dir;
  dir.write("block_1_encrypted.bin", "x");
  CapturedConsole captured;
  // A regular file given as the directory makes the listing itself fail, with the system's error
  // text after the path.
  const auto notADirectory = loadBlockchainFiles(dir.path("block_1_encrypted.bin"), captured.console());
  ASSERT_FALSE(notADirectory.has_value());
  EXPECT_EQ(notADirectory.error().cause,
            "failed to read blockchain directory: open " + dir.path("block_1_encrypted.bin") + ": Not a directory");
}

TEST(BlockLoaderTest, AFifoOrDeviceAtABlockNameIsNeverOpened) {
  // Opening a device can have effects of its own, and a FIFO may never end:
  // the loading never opens one, even non-blocking.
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
    // The regular block 3 is removed first, since mkfifo and mknod fail on a path that already
    // exists.
    std::filesystem::remove(path);
    if (c.make(path) != 0) {
      ADD_FAILURE() << "cannot make " << c.what << " (a device needs root)";  // never passes silently
      continue;
    }
    // Set up before the load, so any open of the path during the loading is counted.
    testing::OpenWatch watch(path);
    CapturedConsole captured;

    const auto blocks = loadBlockchainFiles(dir.path(), captured.console());
    ASSERT_FALSE(blocks.has_value());
    EXPECT_EQ(blocks.error().cause, "cannot read block file " + path + ": not a regular file");
    // Zero opens shows the kind of entry was judged without opening it.
    EXPECT_EQ(watch.opens(), 0);
  }
}

}  // namespace
}  // namespace nft
