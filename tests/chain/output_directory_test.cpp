// What a run does to the directories it reads and writes when someone else
// can change them: the output directory swapped for a link mid-run, files
// planted under the final names, block files that lead to other people's
// bytes, and paths with ".." after a link.

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/temp_dir.h"
#include "util/processors.h"

namespace nft {
namespace {

using testing::FixtureChain;
using RunResult = testing::ProgramResult;
using testing::TempDir;

constexpr std::string_view kInvalid = "NFTs cannot be extracted from the blockchain. Invalid original image";
constexpr uid_t kNobody = 65534;

class OutputDirectoryTest : public ::testing::Test {
 protected:
  std::string blocksDir() const { return dir_.path("blocks"); }
  std::string outputDir() const { return dir_.path("out"); }
  std::string output(std::string_view name) const { return outputDir() + "/" + std::string(name); }

  RunResult run(const std::string& blocks, const std::string& out, const ExtractorSeams& seams = {}) {
    const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
    return testing::runExtractorInProcess({"-o", original, "-b", blocks, "-e", out}, seams);
  }

  // The usual chain, with a manifest whose line for image 5 is wrong.
  void writeChainWithWrongLastLine(const FixtureChain& chain) {
    chain.writeBlocks(blocksDir());
    std::string manifest = chain.manifest();
    const std::size_t lastLine = manifest.rfind('\n', manifest.size() - 2) + 1;
    manifest[lastLine] = manifest[lastLine] == '0' ? '1' : '0';
    dir_.write("blocks/restored_images.sha256", manifest);
  }

  static mode_t modeOf(const std::string& path) {
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  TempDir dir_;
};

TEST_F(OutputDirectoryTest, AnOutputDirectorySwappedForALinkMidRunReceivesNothingMoreAndTheRunSaysWhereTheImagesAre) {
  // Someone who can rename entries beside the output directory moves it
  // away and leaves a link to a directory of their choice in its place,
  // as image `swapAt` begins. The images go on into the directory the run
  // holds only until the next one would be named; nothing is ever made or
  // removed in the link's target.
  struct Case {
    int swapAt;  // the temporary file, counted from 1, whose creation triggers the swap
    bool inMemory;
    bool oneThread;
    int written;        // images named before the swap was noticed
    std::string cause;  // after "nft_extractor: "
  };
  const std::string moved = dir_.path("out.moved");
  const std::string movedAway =
      outputDir() + " no longer leads to the output directory: it was moved or replaced during the run; ";
  const Case cases[] = {
      {1, false, false, 0, movedAway + "no image was written"},
      // The first image is written beside the second, which is begun before
      // the first is named (where a second processor is to be had).
      oneProcessorOnly() ? Case{2, false, false, 1, movedAway + "the 1 image written so far is in " + moved}
                         : Case{2, false, false, 0, movedAway + "no image was written"},
      // On one thread, each image is named before the next is begun.
      {2, false, true, 1, movedAway + "the 1 image written so far is in " + moved},
      // In memory, a file is begun only once its image is ready to be named.
      {2, true, false, 2, movedAway + "the 2 images written so far are in " + moved},
      {6, false, false, 5, movedAway + "the 5 images written so far are in " + moved},
      // Image 5, which does not match, is kept in the directory the run holds.
      {6, true, false, 5,
       "decrypted_image_5.jpg does not match restored_images.sha256: block_5_encrypted.bin is damaged; kept as " +
           output("decrypted_image_5.damaged.jpg") + "; but " + movedAway + "the 5 images written so far are in " +
           moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.swapAt) + (c.inMemory ? " in memory" : " in pieces") +
                 (c.oneThread ? " on one thread" : ""));
    std::filesystem::remove_all(outputDir());
    std::filesystem::remove_all(moved);
    std::filesystem::remove_all(dir_.path("victim"));
    const std::string victimFile = dir_.write("victim/decrypted_image_5.jpg", "the victim's own file");
    const FixtureChain chain;
    writeChainWithWrongLastLine(chain);
    std::filesystem::create_directory(outputDir());

    int created = 0;
    const FileSystemSeams swap{.afterTemporaryCreated = [&] {
      if (++created != c.swapAt) return;
      std::filesystem::rename(outputDir(), moved);
      std::filesystem::create_directory_symlink(dir_.path("victim"), outputDir());
    }};
    const RunResult result = run(blocksDir(), outputDir(), {.imagesInMemory = c.inMemory, .oneThread = c.oneThread, .fileSystem = swap});

    EXPECT_EQ(result.status, 1);
    const std::string cause = "nft_extractor: " + c.cause + "\n";
    ASSERT_TRUE(result.err.starts_with(cause)) << result.err;
    EXPECT_EQ(testing::fatalMessage(result.err.substr(cause.size())), kInvalid);
    std::vector<std::string> victim;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path("victim"))) {
      victim.push_back(entry.path().filename());
    }
    EXPECT_EQ(victim, std::vector<std::string>{"decrypted_image_5.jpg"});
    EXPECT_EQ(testing::readFile(victimFile), "the victim's own file");
    for (int position = 0; position < c.written; ++position) {
      EXPECT_EQ(testing::readFile(moved + "/" + chain.restoredNames[position]), chain.images[position]);
    }
  }
}

TEST_F(OutputDirectoryTest, AnEarlierFileUnderTheFinalNameIsRemovedOnlyOnceItsOwnBytesProveWrong) {
  // Image 5 does not match its manifest line; what an earlier run left
  // under the name that line gives is judged by its own bytes, read
  // without following a link.
  const FixtureChain chain;
  enum class Earlier { kWrongFile, kRightFile, kLinkToWrongBytes, kFifo };
  struct Case {
    Earlier earlier;
    bool otherNameInManifest;  // the manifest lists image 5 under another extension
    bool removed;
  };
  const Case cases[] = {
      {Earlier::kWrongFile, false, true},          {Earlier::kRightFile, false, false},
      {Earlier::kLinkToWrongBytes, false, false},  {Earlier::kFifo, false, false},
      {Earlier::kWrongFile, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.earlier) * 10 + c.otherNameInManifest);
    std::filesystem::remove_all(outputDir());
    std::filesystem::remove_all(blocksDir());
    chain.writeBlocks(blocksDir());
    std::string manifest = chain.manifest();
    std::string damaged = chain.images[5];
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    const std::string wrongLine = testing::referenceSha256Hex(damaged) + "  decrypted_image_5" +
                                  (c.otherNameInManifest ? ".png" : ".jpg") + "\n";
    manifest = manifest.substr(0, manifest.rfind('\n', manifest.size() - 2) + 1) + wrongLine;
    dir_.write("blocks/restored_images.sha256", manifest);

    const std::string earlier = output("decrypted_image_5.jpg");
    const std::string target = dir_.write("elsewhere/big.jpg", "bytes a link leads to");
    std::filesystem::create_directory(outputDir());
    switch (c.earlier) {
      case Earlier::kWrongFile: dir_.write("out/decrypted_image_5.jpg", "an older wrong image"); break;
      case Earlier::kRightFile: dir_.write("out/decrypted_image_5.jpg", damaged); break;
      case Earlier::kLinkToWrongBytes: std::filesystem::create_symlink(target, earlier); break;
      case Earlier::kFifo: ASSERT_EQ(::mkfifo(earlier.c_str(), 0600), 0); break;
    }
    const RunResult result = run(blocksDir(), outputDir());

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("removed an earlier") != std::string::npos, c.removed) << result.err;
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(earlier)), c.removed);
    EXPECT_EQ(testing::readFile(target), "bytes a link leads to");
  }
}

TEST_F(OutputDirectoryTest, NoImageIsMoreReadableThanTheBlockItWasMadeFrom) {
  // The running user's own block file, at its name in a directory nobody
  // else may write to, limits nothing. Any other passes on only the bits
  // it has, and only its owner's bits where someone other than its owner
  // can have put it there, since its bits say nothing of the directories
  // that kept others out. Group bits go only to a file of its group.
  enum class Link { kNone, kOwn, kOthers };
  struct Case {
    std::string what;
    mode_t blockBits;
    bool othersFile;     // the block file belongs to another user (and group)
    bool othersDir;      // the block directory belongs to that user
    mode_t dirBits;
    Link link;
    mode_t expected;  // of the restored image, with the umask at 022
  };
  const Case cases[] = {
      {"own private file", 0600, false, false, 0755, Link::kNone, 0644},
      {"own file through own link", 0640, false, false, 0755, Link::kOwn, 0640},
      {"own file in a directory anyone may write to", 0644, false, false, 0777, Link::kNone, 0600},
      {"own file through another user's link", 0644, false, false, 0755, Link::kOthers, 0600},
      {"another user's file in their own directory", 0644, true, true, 0755, Link::kNone, 0644},
      {"another user's file that only their group reads", 0640, true, true, 0755, Link::kNone, 0600},
      {"another user's file in a directory of someone else's", 0644, true, false, 0755, Link::kNone, 0600},
  };
  const uid_t me = ::geteuid();
  const mode_t previousMask = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.othersFile || c.othersDir || c.link == Link::kOthers) && me != 0) continue;  // only root gives files away
    std::filesystem::remove_all(outputDir());
    std::filesystem::remove_all(blocksDir());
    std::filesystem::remove_all(dir_.path("sources"));
    const FixtureChain chain;
    chain.writeBlocks(blocksDir());
    // Blocks 0 and 3 come from the source under test; the others stay ordinary.
    for (const int position : {0, 3}) {
      const std::string block = blocksDir() + "/" + chain.blockNames[position];
      std::string source = block;
      if (c.link != Link::kNone) {
        source = dir_.path("sources/" + chain.blockNames[position]);
        std::filesystem::create_directories(dir_.path("sources"));
        std::filesystem::rename(block, source);
        std::filesystem::create_symlink(source, block);
        if (c.link == Link::kOthers) {
          ASSERT_EQ(::lchown(block.c_str(), kNobody, kNobody), 0);
        }
      }
      ASSERT_EQ(::chmod(source.c_str(), c.blockBits), 0);
      if (c.othersFile) {
        ASSERT_EQ(::chown(source.c_str(), kNobody, kNobody), 0);
      }
    }
    ASSERT_EQ(::chmod(blocksDir().c_str(), c.dirBits), 0);
    if (c.othersDir) {
      ASSERT_EQ(::chown(blocksDir().c_str(), kNobody, kNobody), 0);
    }
    const RunResult result = run(blocksDir(), outputDir());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(modeOf(output(chain.restoredNames[0])), c.expected);
    EXPECT_EQ(modeOf(output(chain.restoredNames[3])), c.expected);
    // Block 1 is our own file, in a directory of ours or not.
    const mode_t ordinary = c.dirBits == 0755 && !c.othersDir ? 0644 : 0600;
    EXPECT_EQ(modeOf(output(chain.restoredNames[1])), ordinary);
  }
  ::umask(previousMask);
}

TEST_F(OutputDirectoryTest, DotDotAfterALinkMeansWhatTheTextSays) {
  // "link/../name" is "name" beside the link, for the blocks read and for
  // the images written, as in every path the run prints; never the
  // directory beside wherever the link leads.
  const FixtureChain chain;
  chain.writeBlocks(dir_.path("chain"));
  std::filesystem::create_directories(dir_.path("far/inner"));
  FixtureChain other;
  other.images[0] = "another chain's genesis image";
  other.blockNames[0] = "block_0_genesis.png";
  other.writeBlocks(dir_.path("far/chain"));
  std::filesystem::create_directory_symlink(dir_.path("far/inner"), dir_.path("link"));

  // The check that the block directory exists reads it the same way.
  std::filesystem::remove_all(dir_.path("far/chain"));
  const RunResult result = run(dir_.path("link/../chain"), dir_.path("link/../restored"));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Saved: " + dir_.path("restored/genesis_image_0.jpg") + "\n"), std::string::npos)
      << result.out;
  for (std::size_t position = 0; position < chain.images.size(); ++position) {
    EXPECT_EQ(testing::readFile(dir_.path("restored/" + chain.restoredNames[position])), chain.images[position]);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path("far/restored")));
}

}  // namespace
}  // namespace nft
