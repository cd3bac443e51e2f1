// Recovery sets written over random files, checked and repaired by Debian's
// par2: what it accepts and rebuilds is the known answer.
#include "repair/recovery_set_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fs/disk.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/par2_program.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

// Seeded, so a seed always gives the same bytes, and two directories written by writeFiles hold
// identical files.
std::string randomText(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << bytes;
  ASSERT_TRUE(stream.good()) << path;
}

// Sizes that leave last slices short, one of them odd, one a single byte,
// one just past the 16 KiB a file ID reads.
const std::vector<std::pair<std::string, std::size_t>> kFiles = {
    {"block_0_genesis.jpg", 70001},   {"block_1_encrypted.bin", 40000}, {"block_2_encrypted.bin", 123457},
    {"block_3_encrypted.bin", 1},     {"block_4_encrypted.bin", 99999}, {"block_5_encrypted.bin", 16385},
    {"restored_images.sha256", 526},
};

class RecoverySetWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    par2_ = testing::par2Program();
    // Tests are skipped, not failed, where no par2 program is found.
    if (par2_.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
  }

  std::string writeFiles(const std::string& dir) const {
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      const auto& [name, size] = kFiles[i];
      // Each file uses seed 100 + i, so its contents depend only on its place in kFiles.
      writeFile(dir + "/" + name, randomText(size, static_cast<std::uint32_t>(100 + i)));
    }
    return dir;
  }

  std::expected<WrittenRecoverySet, std::string> writeSet(const std::string& dir, const RecoveryRequest& request = {},
                                                          const FileSystemSeams& seams = {}) const {
    const auto handle = openDirectory(dir);
    if (!handle) return std::unexpected(handle.error());
    std::vector<std::string> names;
    // Names go in kFiles order, and the rebuildsWhole vectors in the tests are compared in this
    // order.
    for (const auto& [name, size] : kFiles) names.push_back(name);
    CreatedPaths created;
    auto set =
        writeRecoverySet(*handle, dir, names, {.request = request, .creator = "test 1.0", .created = &created}, seams);
    // Only a written set is kept. On failure keepAll is not called, and the tests expect no
    // recovery file left behind.
    if (set) created.keepAll();
    return set;
  }

  testing::ProgramResult par2(const std::string& command, const std::string& dir) const {
    // par2 runs quietly on the index file, and its exit status is what the tests check.
    return testing::runProgram(par2_, {"par2", command, "-q", dir + "/recovery.par2"});
  }

  std::string par2_;
  testing::TempDir dir_;
};

TEST_F(RecoverySetWriterTest, Par2FindsEveryFileCorrect) {
  const std::string dir = writeFiles(dir_.path("set"));
  const auto set = writeSet(dir);
  ASSERT_TRUE(set.has_value()) << set.error();
  // The index file comes first among the names written.
  EXPECT_EQ(set->names.front(), "recovery.par2");
  EXPECT_EQ(set->rebuildsWhole, std::vector<bool>(kFiles.size(), true));
  for (const std::string& name : set->names) EXPECT_TRUE(testing::fileExists(dir + "/" + name)) << name;
  const auto verified = par2("verify", dir);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

TEST_F(RecoverySetWriterTest, Par2RebuildsAnyOneFileLostByteForByte) {
  const std::string dir = writeFiles(dir_.path("set"));
  ASSERT_TRUE(writeSet(dir).has_value());
  // Each pass removes one file and repairs it back, so the next pass starts again from the full
  // set.
  for (const auto& [name, size] : kFiles) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    const std::string before = testing::readFile(path);
    std::filesystem::remove(path);
    const auto repaired = par2("repair", dir);
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(testing::readFile(path), before);
  }
}

TEST_F(RecoverySetWriterTest, Par2RepairsDamageInTwoFilesWithTheMargin) {
  const std::string dir = writeFiles(dir_.path("set"));
  ASSERT_TRUE(writeSet(dir).has_value());
  const std::string lost = dir + "/block_2_encrypted.bin";
  const std::string damaged = dir + "/block_4_encrypted.bin";
  const std::string lostBytes = testing::readFile(lost);
  const std::string damagedBytes = testing::readFile(damaged);
  std::filesystem::remove(lost);
  std::string changed = damagedBytes;
  // Byte 5000 of a 99999-byte file gives one damaged slice on top of a whole lost file, and the
  // default margin must cover both.
  changed[5000] ^= 0x40;
  writeFile(damaged, changed);
  const auto repaired = par2("repair", dir);
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_EQ(testing::readFile(lost), lostBytes);
  EXPECT_EQ(testing::readFile(damaged), damagedBytes);
}

TEST_F(RecoverySetWriterTest, TheSameFilesGiveTheSameBytesAndNoMoreReadableThanThem) {
  const std::string first = writeFiles(dir_.path("first"));
  const std::string second = writeFiles(dir_.path("second"));
  // The second directory has the same contents as the first, but one input is narrowed to 0640.
  // The two sets must still be byte-identical.
  ASSERT_EQ(::chmod((second + "/block_3_encrypted.bin").c_str(), 0640), 0);
  const auto a = writeSet(first);
  const auto b = writeSet(second);
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_EQ(a->names, b->names);
  for (const std::string& name : a->names) {
    EXPECT_EQ(testing::readFile(first + "/" + name), testing::readFile(second + "/" + name)) << name;
    struct stat status{};
    ASSERT_EQ(::stat((second + "/" + name).c_str(), &status), 0);
    // No permission bit outside 0640 may be set on any file of the set, so none is more readable
    // than the narrowest input.
    EXPECT_EQ(status.st_mode & 0777 & ~0640u, 0u) << name;
  }
}

TEST_F(RecoverySetWriterTest, ASmallShareSaysWhichFilesItCannotRebuildWhole) {
  const std::string dir = writeFiles(dir_.path("set"));
  const auto set = writeSet(dir, {.amount = RecoveryRequest::Amount::kPercent, .percent = 5});
  ASSERT_TRUE(set.has_value()) << set.error();
  // 5% of 350369 bytes in slices of 7720 bytes: three slices.
  EXPECT_EQ(set->recoverySlices, 3u);
  // At 7720-byte slices the files take 10, 6, 16, 1, 13, 3 and 1 slices. Three recovery slices can
  // rebuild only the files of at most three slices.
  EXPECT_EQ(set->rebuildsWhole, (std::vector<bool>{false, false, false, true, false, true, true}));
  const auto verified = par2("verify", dir);
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

TEST_F(RecoverySetWriterTest, RefusesALinkWhereAFileShouldBe) {
  const std::string dir = writeFiles(dir_.path("set"));
  const std::string target = dir_.write("elsewhere", "not a block");
  std::filesystem::remove(dir + "/block_1_encrypted.bin");
  // The link points at a readable file outside the set directory, and the writer must still refuse
  // it and name the file.
  std::filesystem::create_symlink(target, dir + "/block_1_encrypted.bin");
  const auto set = writeSet(dir);
  ASSERT_FALSE(set.has_value());
  EXPECT_NE(set.error().find("block_1_encrypted.bin"), std::string::npos) << set.error();
  // A refusal leaves no index file behind.
  EXPECT_FALSE(testing::fileExists(dir + "/recovery.par2"));
}

// A file cut short after its checksums were taken, while its slices are
// read for the recovery data: the set would not match it, so none is left.
TEST_F(RecoverySetWriterTest, AFileCutShortWhileReadLeavesNoSet) {
  const std::string dir = writeFiles(dir_.path("set"));
  bool cut = false;
  // Fires once, after the temporary output exists. It cuts the 123457-byte input to 1000 bytes
  // while its slices are still to be read.
  const FileSystemSeams seams{.afterTemporaryCreated = [&] {
    if (!cut) std::filesystem::resize_file(dir + "/block_2_encrypted.bin", 1000);
    cut = true;
  }};
  const auto set = writeSet(dir, {}, seams);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(), dir + "/block_2_encrypted.bin: cut short while read");
  // No entry with "recovery" in its name may remain, temporaries included.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename().string().find("recovery"), std::string::npos) << entry.path();
  }
}

// The digest of every file of the set over the files above, in order of
// name, as written on x86-64: the same on every machine the tests run on
// (arm64 in CI), since nothing in a set may depend on the processor.
TEST_F(RecoverySetWriterTest, TheSameFilesGiveTheSameBytesOnEveryMachine) {
  const std::string dir = writeFiles(dir_.path("set"));
  const auto set = writeSet(dir);
  ASSERT_TRUE(set.has_value()) << set.error();
  std::vector<std::string> names = set->names;
  // Sorted so that the digest does not depend on the order in which the names come back.
  std::ranges::sort(names);
  std::string all;
  // Each name and a newline, then the file's bytes. Any change to kFiles, the seeds, the creator
  // text or the bytes written changes the digest.
  for (const std::string& name : names) all += name + "\n" + testing::readFile(dir + "/" + name);
  EXPECT_EQ(testing::referenceSha256Hex(all), "8fb68cb765f93e95a8b337f1a6d1fb30a328617f8257cee09cd885873c19d5da");
}

}  // namespace
}  // namespace nft
