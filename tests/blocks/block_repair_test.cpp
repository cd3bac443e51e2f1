// Whole runs on a chain beside a recovery set that the par2 tool made over
// its blocks and manifest: what the loading prints, which status the run
// ends with, and that the images restored are the chain's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/par2_tool.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::FixtureChain;

constexpr std::size_t kSliceSize = 1024;

class BlockRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    par2_ = testing::par2Program();
    if (par2_.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
    original_ = dir_.write("original.jpg", testing::fixture("original.jpg"));
  }

  std::string blocks() const { return dir_.path("blocks"); }
  std::string block(std::size_t position) const { return blocks() + "/" + chain_.blockNames[position]; }

  // The chain, its manifest, and a set of `recoverySlices` slices over them
  // named as the builder names its own.
  void writeChainWithSet(std::size_t recoverySlices) {
    std::filesystem::remove_all(blocks());
    chain_.writeBlocks(blocks());
    dir_.write("blocks/restored_images.sha256", chain_.manifest());
    std::vector<std::string> args = {"par2", "create", "-q", "-s" + std::to_string(kSliceSize),
                                     "-c" + std::to_string(recoverySlices), "-n1", blocks() + "/recovery.par2"};
    for (std::size_t p = 0; p < 6; ++p) args.push_back(block(p));
    args.push_back(blocks() + "/restored_images.sha256");
    const auto made = testing::runProgram(par2_, args);
    ASSERT_EQ(made.status, 0) << made.err;
  }

  // The slices of the largest block: the most a single block's loss takes.
  std::size_t slicesOfLargestBlock() const {
    std::size_t largest = 0;
    for (const std::string& bytes : chain_.blockBytes()) largest = std::max(largest, bytes.size());
    return (largest + kSliceSize - 1) / kSliceSize;
  }

  std::size_t slicesOf(std::size_t position) const {
    return (chain_.blockBytes()[position].size() + kSliceSize - 1) / kSliceSize;
  }

  testing::ProgramResult run() const {
    return testing::runExtractorInProcess({"-o", original_, "-b", blocks(), "-e", dir_.path("out")});
  }

  // The lines the loading printed between its first and last line.
  static std::string loadingLines(const std::string& out) {
    const std::string from = "Loading blockchain files...\n";
    const auto start = out.find(from);
    if (start == std::string::npos) return "<no loading>";
    const auto end = out.find("Loaded 6 blockchain blocks\n", start);
    return out.substr(start + from.size(), (end == std::string::npos ? out.size() : end) - start - from.size());
  }

  bool restoredEveryImage() const {
    for (std::size_t p = 0; p < 6; ++p) {
      const std::string path = dir_.path("out") + "/" + chain_.restoredNames[p];
      if (!std::filesystem::exists(path) || testing::readFile(path) != chain_.images[p]) return false;
    }
    return true;
  }

  testing::TempDir dir_;
  FixtureChain chain_;
  std::string par2_;
  std::string original_;
};

void flipByte(const std::string& path, std::size_t at) {
  std::string bytes = testing::readFile(path);
  bytes[std::min(at, bytes.size() - 1)] ^= 0x20;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(BlockRepairTest, RebuildsADamagedOrMissingBlockAtEveryPosition) {
  struct Damage {
    const char* what;
    std::function<void(const std::string& path)> apply;
    bool whole;  // every slice of the block is lost
  };
  const Damage damages[] = {
      {"one flipped byte", [](const std::string& path) { flipByte(path, 700); }, false},
      {"cut short inside its first slice", [](const std::string& path) { std::filesystem::resize_file(path, 100); },
       true},
      {"emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); }, true},
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, true},
  };
  for (const Damage& damage : damages) {
    for (std::size_t position = 0; position < 6; ++position) {
      SCOPED_TRACE(std::string(damage.what) + " at " + std::to_string(position));
      writeChainWithSet(slicesOfLargestBlock() + 1);
      damage.apply(block(position));
      std::filesystem::remove_all(dir_.path("out"));
      const auto result = run();
      ASSERT_EQ(result.status, 0) << result.err;
      const std::size_t slices = slicesOf(position);
      const std::string rebuilt = damage.whole ? std::to_string(slices) : std::string("1");
      EXPECT_EQ(loadingLines(result.out), "Repaired " + chain_.blockNames[position] + " from recovery.par2 (" +
                                              rebuilt + " of its " + std::to_string(slices) + " slices rebuilt)\n");
      EXPECT_TRUE(restoredEveryImage());
    }
  }
}

TEST_F(BlockRepairTest, AnIntactChainWithASetRunsAsOneWithout) {
  chain_.writeBlocks(blocks());
  dir_.write("blocks/restored_images.sha256", chain_.manifest());
  const auto without = run();
  writeChainWithSet(2);
  std::filesystem::remove_all(dir_.path("out"));
  const auto with = run();
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
}

TEST_F(BlockRepairTest, SaysHowManySlicesAreMissingWhenTheSetIsTooSmall) {
  writeChainWithSet(1);
  std::filesystem::remove(block(2));
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(loadingLines(result.out), "");
  EXPECT_TRUE(result.err.starts_with("nft_extractor: block_2_encrypted.bin is damaged; recovery.par2 holds 1 of the " +
                                     std::to_string(slicesOf(2)) + " slices needed to rebuild it\n"))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path("out")));
}

TEST_F(BlockRepairTest, UsesTheBlockTheSetNamesWhenPar2LeftABackupBesideIt) {
  writeChainWithSet(slicesOfLargestBlock() + 1);
  flipByte(block(3), 10);
  ASSERT_EQ(testing::runProgram(par2_, {"par2", "repair", "-q", blocks() + "/recovery.par2"}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(block(3) + ".1"));
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(loadingLines(result.out), "Warning: block_3_encrypted.bin.1 is not in recovery.par2, skipping\n");
  EXPECT_TRUE(restoredEveryImage());
}

TEST_F(BlockRepairTest, RepairsFromTheVolumesWhenTheIndexIsGoneOrDamaged) {
  const std::function<void(const std::string&)> harms[] = {
      [](const std::string& index) { std::filesystem::remove(index); },
      [](const std::string& index) { flipByte(index, 70); },
  };
  for (const auto& harm : harms) {
    writeChainWithSet(slicesOfLargestBlock() + 1);
    harm(blocks() + "/recovery.par2");
    std::filesystem::remove(block(1));
    std::filesystem::remove_all(dir_.path("out"));
    const auto result = run();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(restoredEveryImage());
  }
}

TEST_F(BlockRepairTest, IgnoresAnotherChainsSetWithAWarning) {
  writeChainWithSet(2);
  for (std::size_t p = 0; p < 6; ++p) {
    std::filesystem::rename(block(p), dir_.path("blocks/other_" + std::to_string(p)));
  }
  FixtureChain other;
  other.blockNames[0] = "block_0_genesis.png";
  for (std::size_t p = 1; p < 6; ++p) other.blockNames[p] = "block_" + std::to_string(p) + "_encrypted.dat";
  other.writeBlocks(blocks());
  chain_ = other;
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(loadingLines(result.out), "Warning: recovery.par2 names none of these blocks, so it is not used\n");
}

}  // namespace
}  // namespace nft
