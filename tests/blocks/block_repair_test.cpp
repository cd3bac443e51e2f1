// Whole runs on a chain beside a recovery set that the par2 tool made over
// its blocks and manifest: what the loading prints, which status the run
// ends with, and that the images restored are the chain's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/par2_program.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::FixtureChain;

// Slice size passed to par2 with -s; slicesOf and slicesOfLargestBlock divide by it, so the counts
// in expected messages depend on it.
constexpr std::size_t kSliceSize = 1024;

// Each test gets a fresh temporary directory holding original.jpg and a FixtureChain, and builds
// the blocks folder and a par2 set inside it as it needs.
class BlockRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    par2_ = testing::par2Program();
    // Without a par2 program no set can be made, so every test here is skipped rather than failed.
    if (par2_.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
    original_ = dir_.write("original.jpg", testing::fixture("original.jpg"));
  }

  std::string blocks() const { return dir_.path("blocks"); }
  // Full path of the block at chain position 0 to 5.
  std::string block(std::size_t position) const { return blocks() + "/" + chain_.blockNames[position]; }

  // The chain, its manifest, and a set of `recoverySlices` slices over them
  // named as the builder names its own.
  void writeChainWithSet(std::size_t recoverySlices, std::optional<std::string> manifest = {}) {
    // The folder is cleared first so a rerun inside a loop leaves no backup, damaged folder or
    // earlier set behind.
    std::filesystem::remove_all(blocks());
    chain_.writeBlocks(blocks());
    // A manifest can be passed in so the set is made over one that does not match the blocks.
    dir_.write("blocks/restored_images.sha256", manifest.value_or(chain_.manifest()));
    // One index file recovery.par2 and the recovery slices in a single volume file (-n1), covering
    // the six blocks and the manifest.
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
    // Ceiling division: a 2500-byte block takes (2500 + 1023) / 1024 = 3 slices. One slice more
    // than this lets a set rebuild any one block in full.
    return (largest + kSliceSize - 1) / kSliceSize;
  }

  std::size_t slicesOf(std::size_t position) const {
    return (chain_.blockBytes()[position].size() + kSliceSize - 1) / kSliceSize;
  }

  testing::ProgramResult run(std::vector<std::string> more = {}) const {
    // Runs the extractor in process on the original image, the blocks folder and the output
    // folder; extra arguments such as --repair go last.
    std::vector<std::string> args = {"-o", original_, "-b", blocks(), "-e", dir_.path("out")};
    args.insert(args.end(), more.begin(), more.end());
    return testing::runExtractorInProcess(args);
  }

  // The lines the loading printed between its first and last line.
  static std::string loadingLines(const std::string& out) {
    const std::string from = "Loading blockchain files...\n";
    const auto start = out.find(from);
    if (start == std::string::npos) return "<no loading>";
    const auto end = out.find("Loaded 6 blockchain blocks\n", start);
    // If the closing line never comes, as in a failed run, everything after the opening line is
    // returned. Example: opening line at 10, closing line at 50, the result is 50 - 10 - 28 = 12
    // characters starting at 38.
    return out.substr(start + from.size(), (end == std::string::npos ? out.size() : end) - start - from.size());
  }

  bool restoredEveryImage() const {
    for (std::size_t p = 0; p < 6; ++p) {
      const std::string path = dir_.path("out") + "/" + chain_.restoredNames[p];
      // An image counts only if its file exists and equals the chain's image byte for byte.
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
  // XOR with 0x20 changes one bit and keeps the file's length; an offset past the end lands on the
  // last byte.
  bytes[std::min(at, bytes.size() - 1)] ^= 0x20;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(BlockRepairTest, RebuildsADamagedOrMissingBlockAtEveryPosition) {
  // How many of the block's slices the damage costs, which decides the expected repair message.
  enum class Lost { kOne, kAll, kNone };
  struct Damage {
    const char* what;
    std::function<void(const std::string& path)> apply;
    Lost lost;
  };
  // Cutting to 100 bytes leaves even the first slice incomplete, so every slice counts as lost;
  // appended bytes leave every slice intact and only the tail is dropped.
  const Damage damages[] = {
      {"one flipped byte", [](const std::string& path) { flipByte(path, 700); }, Lost::kOne},
      {"cut short inside its first slice", [](const std::string& path) { std::filesystem::resize_file(path, 100); },
       Lost::kAll},
      {"bytes appended",
       [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << std::string(300, 'x'); },
       Lost::kNone},
      {"emptied", [](const std::string& path) { std::filesystem::resize_file(path, 0); }, Lost::kAll},
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }, Lost::kAll},
  };
  for (const Damage& damage : damages) {
    for (std::size_t position = 0; position < 6; ++position) {
      SCOPED_TRACE(std::string(damage.what) + " at " + std::to_string(position));
      // A fresh chain and set per case, so damage and output from the last case do not carry over.
      writeChainWithSet(slicesOfLargestBlock() + 1);
      damage.apply(block(position));
      std::filesystem::remove_all(dir_.path("out"));
      const auto result = run();
      ASSERT_EQ(result.status, 0) << result.err;
      const std::size_t slices = slicesOf(position);
      // For a 3-slice block: a flipped byte gives "1 of its 3 slices rebuilt", a deletion gives "3
      // of its 3 slices rebuilt".
      const std::string what = damage.lost == Lost::kNone ? "the bytes past its end dropped"
                               : (damage.lost == Lost::kAll ? std::to_string(slices) : std::string("1")) + " of its " +
                                     std::to_string(slices) + " slices rebuilt";
      EXPECT_EQ(loadingLines(result.out),
                "Repaired " + chain_.blockNames[position] + " from recovery.par2 (" + what + ")\n");
      EXPECT_TRUE(restoredEveryImage());
    }
  }
}

TEST_F(BlockRepairTest, AnIntactChainWithASetRunsAsOneWithout) {
  chain_.writeBlocks(blocks());
  dir_.write("blocks/restored_images.sha256", chain_.manifest());
  const auto without = run();
  // The first run had no set; the set is now made over the same files, and both runs must print
  // exactly the same, so an intact chain shows nothing about its set.
  writeChainWithSet(2);
  std::filesystem::remove_all(dir_.path("out"));
  const auto with = run();
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, without.err);
}

TEST_F(BlockRepairTest, SaysHowManySlicesAreMissingWhenTheSetIsTooSmall) {
  writeChainWithSet(1);
  // One recovery slice cannot rebuild a deleted block of several slices, so the run fails before
  // extracting anything and no output folder appears.
  std::filesystem::remove(block(2));
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(loadingLines(result.out), "");
  EXPECT_TRUE(result.err.starts_with("nft_extractor: block_2_encrypted.bin is missing; recovery.par2 holds 1 of the " +
                                     std::to_string(slicesOf(2)) + " slices needed to rebuild it\n"))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path("out")));

  // Every file with a slice lost is named, in the order of the blocks.
  flipByte(block(4), 1);
  // Byte 1 of block 4 costs one slice and the deleted manifest one more, so the need grows to
  // slicesOf(2) + 2 while the set still holds 1.
  std::filesystem::remove(blocks() + "/restored_images.sha256");
  const auto more = run();
  EXPECT_EQ(more.status, 1);
  EXPECT_TRUE(more.err.starts_with("nft_extractor: block_2_encrypted.bin is missing, block_4_encrypted.bin is damaged "
                                   "and restored_images.sha256 is missing; recovery.par2 holds 1 of the " +
                                   std::to_string(slicesOf(2) + 2) + " slices needed to rebuild them\n"))
      << more.err;
}

TEST_F(BlockRepairTest, ASetThatAlsoCoversAnotherFileMakesNoBlockMissing) {
  chain_.writeBlocks(blocks());
  dir_.write("blocks/restored_images.sha256", chain_.manifest());
  // The set covers this extra file, which is then deleted; a successful run with no repair line
  // shows that a covered file outside the chain is not treated as a missing block.
  const std::string extra = dir_.write("blocks/block_6_encrypted.bin", "not of this chain");
  std::vector<std::string> args = {"par2", "create", "-q", "-s1024", "-c2", "-n1", blocks() + "/recovery.par2", extra};
  for (std::size_t p = 0; p < 6; ++p) args.push_back(block(p));
  ASSERT_EQ(testing::runProgram(par2_, args).status, 0);
  std::filesystem::remove(extra);
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(loadingLines(result.out), "");
}

TEST_F(BlockRepairTest, UsesTheBlockTheSetNamesWhenPar2LeftABackupBesideIt) {
  writeChainWithSet(slicesOfLargestBlock() + 1);
  flipByte(block(3), 10);
  ASSERT_EQ(testing::runProgram(par2_, {"par2", "repair", "-q", blocks() + "/recovery.par2"}).status, 0);
  // par2's own repair leaves the damaged copy as block_3_encrypted.bin.1, a name that also scans
  // as number 3.
  ASSERT_TRUE(std::filesystem::exists(block(3) + ".1"));
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  // The backup, absent from the set, is skipped with a warning instead of counting as a second
  // block 3.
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
    // With the index removed or one of its bytes flipped, only the volume file is left to rebuild
    // block 1.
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
    // Names that do not scan keep the set's files present but out of the loading.
    std::filesystem::rename(block(p), dir_.path("blocks/other_" + std::to_string(p)));
  }
  FixtureChain other;
  other.blockNames[0] = "block_0_genesis.png";
  // Other extensions, so no name in the set matches a block the loader finds.
  for (std::size_t p = 1; p < 6; ++p) other.blockNames[p] = "block_" + std::to_string(p) + "_encrypted.dat";
  other.writeBlocks(blocks());
  // From here block() and restoredEveryImage refer to the new chain.
  chain_ = other;
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(loadingLines(result.out), "Warning: recovery.par2 names none of these blocks, so it is not used\n");
}

// Rewrites, in every file of the set, the whole-file MD5 that the File
// Description of `name` gives, and seals each packet with a fresh digest
// of its own: a set whose slice checksums hold while the file's digest does not.
void falsifyWholeFileMd5(const std::string& dir, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Index and volume files both carry File Description packets, so every .par2 file is
    // rewritten.
    if (entry.path().extension() != ".par2") continue;
    std::string bytes = testing::readFile(entry.path());
    // Built with an explicit length because the 16-byte packet type contains a NUL.
    const std::string_view type("PAR 2.0\0FileDesc", 16);
    for (std::size_t at = bytes.find(type); at != std::string::npos; at = bytes.find(type, at + 1)) {
      // The type lies 48 bytes past the packet start and the body begins at 64; in a File
      // Description body the name starts at 56 and the whole-file digest at 16.
      const std::size_t packet = at - 48;
      const std::size_t body = packet + 64;
      // Compares only the name's own length, so a packet whose name merely begins with it also
      // matches.
      if (bytes.compare(body + 56, name.size(), name) != 0) continue;
      bytes[body + 16] ^= 1;
      std::uint64_t length = 0;
      // The packet length is the little-endian 64-bit value at offset 8, read from its high byte
      // down.
      for (int k = 7; k >= 0; --k) length = length << 8 | static_cast<unsigned char>(bytes[packet + 8 + k]);
      // The packet digest covers offset 32 to the packet's end, so it is recomputed over length -
      // 32 bytes and written at offset 16; every other packet keeps its bytes.
      const auto digest = md5Digest(std::string_view(bytes).substr(packet + 32, length - 32)).value();
      std::copy(digest.begin(), digest.end(), bytes.begin() + static_cast<std::ptrdiff_t>(packet + 16));
    }
    std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
  }
}

TEST_F(BlockRepairTest, ABlockWhoseSlicesPassButWholeDigestDoesNotFailsTheRun) {
  writeChainWithSet(2);
  // Only block 2's whole-file digest changes, so its slices verify while the file as a whole does
  // not.
  falsifyWholeFileMd5(blocks(), chain_.blockNames[2]);
  const auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("nft_extractor: block_2_encrypted.bin is not the block recovery.par2 describes, "
                                     "though its slice checksums are\n"))
      << result.err;
}

TEST_F(BlockRepairTest, BlamesTheManifestWhenTheSetProvedEveryBlock) {
  struct Case {
    const char* what;
    std::size_t wrongLine;  // the first position whose line is another chain's
    std::string blame;
  };
  const Case cases[] = {
      {"the clear image", 0, "restored_images.sha256 does not belong to these blocks"},
      {"the first encrypted image",
       1, "the original image is not this chain's, or restored_images.sha256 does not belong to these blocks"},
      {"a later image", 3, "restored_images.sha256 does not belong to these blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lines of another build, from the wrong line on, and the set made over
    // them as over the blocks.
    std::string manifest = chain_.manifest();
    std::size_t line = 0;
    // Visits each line start: each step moves at to the byte after the next newline.
    for (std::size_t at = 0; at < manifest.size(); at = manifest.find('\n', at) + 1, ++line) {
      // The first hex digit flips between 0 and 1, and any other digit becomes 0, changing every
      // line from wrongLine on while keeping the manifest's shape.
      if (line >= c.wrongLine) manifest[at] = manifest[at] == '0' ? '1' : '0';
    }
    // The set is made over this wrong manifest, so par2 finds every file intact and the blame can
    // fall only on the manifest or the original image.
    writeChainWithSet(2, manifest);
    std::filesystem::remove_all(dir_.path("out"));
    const auto result = run();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(c.blame), std::string::npos) << result.err;
    // No file may be called damaged, since the set agrees with all of them.
    EXPECT_EQ(result.err.find("is damaged"), std::string::npos) << result.err;
  }
}

TEST_F(BlockRepairTest, RebuildsADamagedManifestBeforeTheImagesAreChecked) {
  writeChainWithSet(slicesOfLargestBlock() + 1);
  flipByte(blocks() + "/restored_images.sha256", 5);
  // A flipped byte in the one-slice manifest plus a deleted block 4; both must be rebuilt, block
  // first, before the images are checked against the manifest.
  std::filesystem::remove(block(4));
  const auto result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(loadingLines(result.out), "Repaired block_4_encrypted.bin from recovery.par2 (" +
                                          std::to_string(slicesOf(4)) + " of its " + std::to_string(slicesOf(4)) +
                                          " slices rebuilt)\n"
                                          "Repaired restored_images.sha256 from recovery.par2 (1 of its 1 slices rebuilt)\n");
  EXPECT_NE(result.out.find("Checked against restored_images.sha256: all 6 images match"), std::string::npos);
}

TEST_F(BlockRepairTest, RepairWritesTheRebuiltBlocksBackAndKeepsTheDamagedOnes) {
  // Two slices over the largest block leave enough to rebuild block 2 in full and block 4's one
  // lost slice.
  writeChainWithSet(slicesOfLargestBlock() + 2);
  const std::vector<std::string> intact = chain_.blockBytes();
  std::filesystem::remove(block(2));
  flipByte(block(4), 3);
  const std::string damaged4 = testing::readFile(block(4));

  const auto withoutRepair = run();
  EXPECT_EQ(withoutRepair.status, 0) << withoutRepair.err;
  // Without --repair the rebuilt blocks serve this run only: block 2 stays deleted and no damaged
  // folder appears.
  EXPECT_FALSE(std::filesystem::exists(block(2)));
  EXPECT_FALSE(std::filesystem::exists(blocks() + "/damaged"));

  std::filesystem::remove_all(dir_.path("out"));
  const auto repaired = run({"--repair"});
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(loadingLines(repaired.out),
            "Repaired block_2_encrypted.bin from recovery.par2 (" + std::to_string(slicesOf(2)) + " of its " +
                std::to_string(slicesOf(2)) + " slices rebuilt)\n"
                "Wrote the repaired block_2_encrypted.bin into " + blocks() + "\n"
                "Repaired block_4_encrypted.bin from recovery.par2 (1 of its " + std::to_string(slicesOf(4)) +
                " slices rebuilt)\n"
                "Wrote the repaired block_4_encrypted.bin into " + blocks() + "; the damaged one is now " + blocks() +
                "/damaged/block_4_encrypted.bin\n");
  // Every block on disk now equals the chain's bytes, and the damaged copy is kept byte for byte.
  for (std::size_t p = 0; p < 6; ++p) EXPECT_EQ(testing::readFile(block(p)), intact[p]) << p;
  EXPECT_EQ(testing::readFile(blocks() + "/damaged/block_4_encrypted.bin"), damaged4);
  // The damaged folder must be owner-only: all rights for the owner, none for group or others.
  EXPECT_EQ(std::filesystem::status(blocks() + "/damaged").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // par2's own verify must accept the written-back files.
  EXPECT_EQ(testing::runProgram(par2_, {"par2", "verify", "-q", blocks() + "/recovery.par2"}).status, 0);

  // Again: the next damaged copy goes beside the first, never over it.
  flipByte(block(4), 3);
  std::filesystem::remove_all(dir_.path("out"));
  EXPECT_EQ(run({"--repair"}).status, 0);
  // The first damaged copy already holds the plain name, so the second goes to .1; it equals
  // damaged4 because the same byte was flipped again in the intact block.
  EXPECT_EQ(testing::readFile(blocks() + "/damaged/block_4_encrypted.bin.1"), damaged4);
  EXPECT_EQ(testing::readFile(block(4)), intact[4]);
}

TEST_F(BlockRepairTest, RepairRefusesADamagedFolderThatIsALink) {
  writeChainWithSet(slicesOfLargestBlock() + 1);
  flipByte(block(1), 3);
  const std::string elsewhere = dir_.path("elsewhere");
  std::filesystem::create_directory(elsewhere);
  // A link in the damaged folder's place; the repair must refuse it rather than move the damaged
  // block through it.
  std::filesystem::create_directory_symlink(elsewhere, blocks() + "/damaged");
  const std::string before = testing::readFile(block(1));
  const auto result = run({"--repair"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with("nft_extractor: cannot write the repaired block_1_encrypted.bin back: ")) << result.err;
  // Nothing lands in the link's target, and block 1 keeps its damaged bytes.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(testing::readFile(block(1)), before);
}

TEST_F(BlockRepairTest, ASetLeftFromAnEarlierChainOfTheSameNamesIsNotUsed) {
  writeChainWithSet(slicesOfLargestBlock() + 1);
  // The same images under other keys: every encrypted block differs in
  // every slice, at the same length; the clear block is the same.
  chain_.originalDescription = "ffeeddccbbaa99887766554433221100";
  // The old set still matches every name and every length, so it can only be rejected on content.
  chain_.writeBlocks(blocks());
  original_ = dir_.write("original2.jpg", testing::fixture("original.jpg"));
  const auto result = testing::runExtractorInProcess({"-o", original_, "-b", blocks(), "-e", dir_.path("out")});
  EXPECT_EQ(loadingLines(result.out), "Warning: recovery.par2 does not describe these blocks, so it is not used\n");
}

}  // namespace
}  // namespace nft
