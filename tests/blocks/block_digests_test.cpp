#include "blocks/block_digests.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <thread>
#include <unistd.h>

#include "blocks/blocks_read.h"
#include "support/hex.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

Block blockOf(std::string_view bytes) {
  Block block;
  if (!bytes.empty()) {
    auto buffer = ByteBuffer::allocate(bytes.size());
    std::copy(bytes.begin(), bytes.end(), buffer->data());
    block.Data = FileContents(std::move(*buffer));
  }
  return block;
}

// Six blocks whose MD5 digests are published (RFC 1321's test suite and the
// million "a"), sizes from nothing to several pieces of a run's reading.
struct KnownBlocks {
  std::vector<Block> blocks;
  std::vector<std::string> digests;
  KnownBlocks() {
    const std::pair<std::string, const char*> known[] = {
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [bytes, digest] : known) {
      blocks.push_back(blockOf(bytes));
      digests.push_back(digest);
    }
  }
  void expectRecorded() const {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      EXPECT_EQ(testing::toHex(std::span<const unsigned char>(blocks[k].MD5Hash)), digests[k])
          << "block " << k;
    }
  }
  // Tells `read` of every block, a piece of `piece` bytes at a time, as a run would.
  void readAll(const std::function<void(std::size_t, std::size_t)>& reached, std::size_t piece) const {
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      for (std::size_t done = 0; done < blocks[k].Data.size();) {
        done = std::min(done + piece, blocks[k].Data.size());
        reached(k, done);
      }
      reached(k, blocks[k].Data.size());
    }
  }
};

TEST(BlocksReadTest, TellsHowFarEachBlockIsReadAndLetsWaitersGo) {
  BlocksRead read({10, 0, 5});
  EXPECT_FALSE(read.allRead());
  read.reached(0, 4);
  EXPECT_EQ(read.waitBeyond(0, 3), std::optional<std::size_t>(4));
  read.reached(0, 2);  // never back
  EXPECT_EQ(read.waitBeyond(0, 0), std::optional<std::size_t>(4));
  read.reached(2, 1);  // a later block: everything before it is read
  EXPECT_EQ(read.waitBeyond(0, 9), std::optional<std::size_t>(10));
  EXPECT_EQ(read.waitBeyond(1, 0), std::optional<std::size_t>(0));
  EXPECT_EQ(read.waitBeyond(2, 0), std::optional<std::size_t>(1));
  BlocksRead clamped({10, 0, 5});
  clamped.reached(0, 99);  // past a block's end is its end, not a later block's
  EXPECT_FALSE(clamped.allRead());
  read.reached(2, 99);
  EXPECT_TRUE(read.allRead());
  EXPECT_TRUE(read.waitForEnd());

  BlocksRead waitedOn({10, 10});
  std::optional<std::size_t> seen = 123;
  std::thread waiter([&] { seen = waitedOn.waitBeyond(1, 3); });
  waitedOn.reached(1, 2);
  waitedOn.reached(1, 7);
  waiter.join();
  EXPECT_EQ(seen, std::optional<std::size_t>(7));

  BlocksRead abandoned({10, 10});
  bool ended = true;
  std::thread endWaiter([&] {
    seen = abandoned.waitBeyond(1, 0);
    ended = abandoned.waitForEnd();
  });
  abandoned.reached(0, 10);
  abandoned.abandon();
  endWaiter.join();
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_FALSE(ended);
}

TEST(BlockDigestsTest, EachOrderTakesThePublishedDigests) {
  for (const auto order : {BlockDigests::Order::kAhead, BlockDigests::Order::kBehind}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 20}) {
      SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(order) << ", pieces of " << piece);
      KnownBlocks known;
      BlockDigests digests = BlockDigests::start(known.blocks, order);
      ASSERT_TRUE(digests.progress());
      std::thread run([&] { known.readAll(digests.progress(), piece); });
      run.join();
      ASSERT_TRUE(digests.finish(known.blocks).has_value());
      known.expectRecorded();
    }
  }
}

TEST(BlockDigestsTest, BehindARunThatStopsTellingTheyAreStillTakenOrLeftWithoutWaiting) {
  {  // finishing means the run is done with the blocks
    KnownBlocks known;
    BlockDigests digests = BlockDigests::start(known.blocks, BlockDigests::Order::kBehind);
    digests.progress()(0, 1000);
    ASSERT_TRUE(digests.finish(known.blocks).has_value());
    known.expectRecorded();
  }
  {  // a run that fails part way leaves them untaken, and nothing waits on it
    KnownBlocks known;
    auto digests = std::make_optional(BlockDigests::start(known.blocks, BlockDigests::Order::kBehind));
    digests->progress()(0, 1000);
    digests.reset();
  }
}

// Restores the calling thread's processors when it goes.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&before_);
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneProcessor() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t before_;
  bool pinned_ = false;
};

// One block, mapped from a new file `name` of `size` bytes of `fill`, as
// the loader maps a large block.
std::vector<Block> oneMappedBlock(const testing::TempDir& dir, const std::string& name, std::size_t size, char fill) {
  auto mapped = readWholeFile(dir.write(name, std::string(size, fill)));
  std::vector<Block> blocks(1);
  blocks[0].Filename = name;
  if (mapped) blocks[0].Data = std::move(*mapped);
  return blocks;
}

TEST(BlockDigestsTest, BehindTheRunABlockIsDigestedAsTheRunFindsIt) {
  // A mapped file shows what is written to it later: bytes changed before
  // the run says it has read them must be the bytes digested.
  testing::TempDir dir;
  const std::size_t size = std::size_t{2} << 20;
  std::vector<Block> blocks = oneMappedBlock(dir, "block", size, 'a');
  ASSERT_TRUE(blocks[0].Data.mapped());
  const int fd = ::open(dir.path("block").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  BlockDigests digests = BlockDigests::start(blocks, BlockDigests::Order::kBehind);
  digests.progress()(0, size / 2);
  const std::string later(size / 2, 'b');
  ASSERT_EQ(::pwrite(fd, later.data(), later.size(), static_cast<off_t>(size / 2)), static_cast<ssize_t>(later.size()));
  ::close(fd);
  ASSERT_TRUE(digests.finish(blocks).has_value());
  EXPECT_EQ(blocks[0].MD5Hash, *md5Digest(std::string(size / 2, 'a') + later));
}

TEST(BlockDigestsTest, BehindTheRunNothingPastWhatTheRunHasReadIsTouched) {
  // The file ends halfway through its mapping: a touch past what the run
  // has read raises SIGBUS and marks the mapping damaged, whenever it comes
  // before the thread is joined.
  testing::TempDir dir;
  const std::size_t size = std::size_t{2} << 20;
  std::vector<Block> blocks = oneMappedBlock(dir, "block", size, 'a');
  ASSERT_TRUE(blocks[0].Data.mapped());
  ASSERT_EQ(::truncate(dir.path("block").c_str(), static_cast<off_t>(size / 2)), 0);
  {
    BlockDigests digests = BlockDigests::start(blocks, BlockDigests::Order::kBehind);
    digests.progress()(0, size / 2);
  }  // abandoned, and joined
  EXPECT_TRUE(blocks[0].Data.intact());
}

TEST(BlockDigestsTest, ABlockCutShortWhileTakenBehindTheRunFailsTheDigests) {
  // The pages past the cut raise SIGBUS on the digests' own thread, which
  // must survive it as the run's thread does.
  testing::TempDir dir;
  const std::size_t size = std::size_t{4} << 20;
  std::vector<Block> blocks = oneMappedBlock(dir, "block_1_encrypted.bin", size, 'x');
  ASSERT_TRUE(blocks[0].Data.mapped());
  BlockDigests digests = BlockDigests::start(blocks, BlockDigests::Order::kBehind);
  digests.progress()(0, size / 4);
  ASSERT_EQ(::truncate(dir.path("block_1_encrypted.bin").c_str(), static_cast<off_t>(size / 2)), 0);
  const auto finished = digests.finish(blocks);
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().cause, "block file block_1_encrypted.bin was cut short while being read");
  EXPECT_EQ(finished.error().position, 0u);
}

TEST(BlockDigestsTest, BehindARunOnOneProcessorTheyAreTakenOnceItIsDone) {
  OneProcessor one;  // the digests' thread starts with this thread's processors
  if (!one.pinned()) GTEST_SKIP() << "this thread cannot be kept to one processor";
  for (const bool runEnds : {true, false}) {
    KnownBlocks known;
    auto digests = std::make_optional(BlockDigests::start(known.blocks, BlockDigests::Order::kBehind));
    known.readAll(digests->progress(), 4096);
    if (!runEnds) {
      digests.reset();  // abandoned at the very end: nothing hangs
      continue;
    }
    ASSERT_TRUE(digests->finish(known.blocks).has_value());
    known.expectRecorded();
  }
}

TEST(BlockDigestsTest, TheyAreTakenAheadOnlyWhenEveryPageIsInMemory) {
  KnownBlocks inMemory;
  EXPECT_EQ(BlockDigests::orderFor(inMemory.blocks), BlockDigests::Order::kAhead);

  testing::TempDir dir;
  const std::string path = dir.write("block", std::string(std::size_t{4} << 20, 'x'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto mapped = FileContents::map(fd, std::size_t{4} << 20, /*populate=*/false);
  ASSERT_TRUE(mapped.has_value());
  const volatile char first = mapped->view()[0];  // in memory, as it was just written
  (void)first;
  std::vector<Block> blocks;
  blocks.push_back(blockOf("abc"));
  blocks.emplace_back().Data = std::move(*mapped);
  EXPECT_EQ(BlockDigests::orderFor(blocks), BlockDigests::Order::kAhead);

  // Written back and dropped from memory, the file's pages must come from the disk.
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (blocks[1].Data.inMemory()) GTEST_SKIP() << "this file system keeps every page in memory";
  EXPECT_EQ(BlockDigests::orderFor(blocks), BlockDigests::Order::kBehind);
}

}  // namespace
}  // namespace nft
