#include "chain/extraction.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "blocks/block_loader.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/hex.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::FixtureChain;
using testing::TempDir;

constexpr std::string_view kInvalid = "NFTs cannot be extracted from the blockchain. Invalid original image";

using RunResult = testing::ProgramResult;
using testing::fatalMessage;

// A whole run of the program on a chain written into a fresh directory.
class ExtractionTest : public ::testing::Test {
 protected:
  RunResult runChain(const FixtureChain& chain, const std::string& originalFixture = "original.jpg") {
    chain.writeBlocks(blocksDir());
    const std::string original = dir_.write("original.jpg", testing::fixture(originalFixture));
    return testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});
  }

  std::string blocksDir() const { return dir_.path("blocks"); }
  std::string outputDir() const { return dir_.path("out"); }
  std::string output(std::string_view name) const { return outputDir() + "/" + std::string(name); }

  std::vector<std::string> outputNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(outputDir())) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The lines of a run up to and including "Extracting and decrypting images...".
  std::string preamble() const {
    return "NFT Blockchain Extractor\n"
           "========================\n"
           "Original image: " + dir_.path("original.jpg") + "\n"
           "Blockchain files: " + blocksDir() + "\n"
           "Output directory: " + outputDir() + "\n"
           "\n"
           "Loading original image...\n"
           "Found description: ****************************eeff\n"
           "\n"
           "Loading blockchain files...\n"
           "Loaded 6 blockchain blocks\n"
           "\n"
           "Extracting and decrypting images...\n";
  }

  TempDir dir_;
};

TEST_F(ExtractionTest, RestoresTheUsualChainByteForByte) {
  const FixtureChain chain;
  const RunResult run = runChain(chain);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, preamble() +
                         "Copied genesis block 0\n"
                         "Saved: " + output("genesis_image_0.jpg") + "\n"
                         "Decrypted block 1, found description: ******** ******** ******** ****8f90\n"
                         "Saved: " + output("decrypted_image_1.png") + "\n"
                         "Decrypted block 2, found description: ****************************CDEF\n"
                         "Saved: " + output("decrypted_image_2.jpg") + "\n"
                         "Decrypted block 3, found description: ****************************aaaa\n"
                         "Saved: " + output("decrypted_image_3.gif") + "\n"
                         "Decrypted block 4, found description: ****************************e1f0\n"
                         "Saved: " + output("decrypted_image_4.png") + "\n"
                         "Decrypted final block 5 (no description extraction needed)\n"
                         "Saved: " + output("decrypted_image_5.jpg") + "\n"
                         "\n"
                         "Extraction complete!\n"
                         "Decrypted images saved to: " + outputDir() + "\n");
  const std::vector<std::string> names = {"decrypted_image_1.png", "decrypted_image_2.jpg",
                                          "decrypted_image_3.gif", "decrypted_image_4.png",
                                          "decrypted_image_5.jpg", "genesis_image_0.jpg"};
  EXPECT_EQ(outputNames(), names);
  const int positions[] = {1, 2, 3, 4, 5, 0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(testing::readFile(output(names[i])), chain.images[positions[i]]) << names[i];
  }
}

TEST_F(ExtractionTest, ReusesAnOutputDirectoryAndReplacesOlderFiles) {
  dir_.write("out/decrypted_image_3.gif", "an older result");
  dir_.write("out/notes.txt", "kept");
  ASSERT_EQ(::chmod(output("decrypted_image_3.gif").c_str(), 0600), 0);
  const FixtureChain chain;

  EXPECT_EQ(runChain(chain).status, 0);
  EXPECT_EQ(testing::readFile(output("decrypted_image_3.gif")), chain.images[3]);
  EXPECT_EQ(testing::readFile(output("notes.txt")), "kept");
  struct stat status{};
  ::stat(output("decrypted_image_3.gif").c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(outputNames().size(), 7u);  // no temporary files left over
}

TEST_F(ExtractionTest, WrongOriginalShowsDiagnosticsAndKeepsOnlyTheGenesisImage) {
  FixtureChain chain;
  const RunResult run = [&] {
    // Encrypt under one description, then hand the run an original with another.
    chain.originalDescription = "ffeeddccbbaa99887766554433221100";
    return runChain(chain);
  }();
  const std::string garbage = testing::referenceRc4(
      testing::referenceRc4(chain.images[1], testing::fromHex("ffeeddccbbaa99887766554433221100")),
      testing::fromHex("00112233445566778899aabbccddeeff"));

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_EQ(run.out, preamble() +
                         "Copied genesis block 0\n"
                         "Saved: " + output("genesis_image_0.jpg") + "\n"
                         "DEBUG: Block 1 decrypted to file type: .bin\n"
                         "DEBUG: Decryption appears to have failed - data is not a valid image\n"
                         "DEBUG: First 50 bytes: " + testing::toHex(garbage.substr(0, 50)) + "\n");
  EXPECT_EQ(outputNames(), std::vector<std::string>{"genesis_image_0.jpg"});
}

TEST_F(ExtractionTest, AValidImageWithoutDescriptionStopsTheChainUnlessLast) {
  FixtureChain chain;
  chain.images[2] = testing::fixture("nodesc.png");
  const RunResult run = runChain(chain);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_TRUE(run.out.ends_with("Saved: " + output("decrypted_image_1.png") + "\n"
                                "DEBUG: Block 2 decrypted to file type: .png\n"))
      << run.out;
  EXPECT_EQ(outputNames(), (std::vector<std::string>{"decrypted_image_1.png", "genesis_image_0.jpg"}));
}

TEST_F(ExtractionTest, TheLastImageIsNeverSearched) {
  FixtureChain chain;
  chain.images[5] = testing::fixture("nodesc.png");
  const RunResult run = runChain(chain);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("DEBUG"), std::string::npos);
  EXPECT_EQ(testing::readFile(output("decrypted_image_5.png")), chain.images[5]);
}

TEST_F(ExtractionTest, AZeroByteBlockBeforeTheLastFailsWithAllDiagnostics) {
  FixtureChain middle;
  middle.images[3] = "";
  const RunResult failed = runChain(middle);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.ends_with("Saved: " + output("decrypted_image_2.jpg") + "\n"
                                   "DEBUG: Block 3 decrypted to file type: .bin\n"
                                   "DEBUG: Decryption appears to have failed - data is not a valid image\n"
                                   "DEBUG: First 50 bytes: \n"))
      << failed.out;

}

TEST_F(ExtractionTest, AZeroByteLastBlockIsWrittenEmpty) {
  FixtureChain chain;
  chain.images[5] = "";
  ASSERT_EQ(runChain(chain).status, 0);
  EXPECT_EQ(testing::readFile(output("decrypted_image_5.bin")), "");
}

TEST_F(ExtractionTest, AClearBlockAfterTheFirstBreaksTheChainAfterItIsSaved) {
  FixtureChain chain;
  chain.blockNames[3] = "block_3_genesis.gif";
  const RunResult run = runChain(chain);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_TRUE(run.out.ends_with("Saved: " + output("decrypted_image_2.jpg") + "\n"
                                "Copied genesis block 3\n"
                                "Saved: " + output("genesis_image_3.gif") + "\n"))
      << run.out;
}

TEST_F(ExtractionTest, AnEncryptedFirstBlockFailsBeforeAnythingIsWritten) {
  FixtureChain chain;
  chain.blockNames[0] = "block_0_encrypted.jpg";
  const RunResult run = runChain(chain);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_EQ(run.out, preamble());
  EXPECT_TRUE(outputNames().empty());
}

TEST_F(ExtractionTest, AnEmptyOutputDirectoryFailsBeforeAnyBlock) {
  FixtureChain().writeBlocks(blocksDir());
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  const RunResult run = testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e="});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_TRUE(run.out.ends_with("Output directory: \n\nLoading original image...\n"
                                "Found description: ****************************eeff\n\n"
                                "Loading blockchain files...\nLoaded 6 blockchain blocks\n\n"
                                "Extracting and decrypting images...\n"))
      << run.out;
}

TEST_F(ExtractionTest, AnOutputPathBlockedByAFileFailsBeforeAnyBlock) {
  dir_.write("out", "a regular file");
  const RunResult run = runChain(FixtureChain());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_EQ(run.out, preamble());
  EXPECT_EQ(testing::readFile(outputDir()), "a regular file");
}

}  // namespace
}  // namespace nft

namespace nft {
namespace {

TEST(ExtractionWithoutRc4Test, RestoresEvenWhereOpenSslCannotLoadItsLegacyProvider) {
  // The extraction decrypts with its own RC4 (proven against OpenSSL's in
  // the tests), so a system whose OpenSSL lacks the legacy provider still
  // restores the chain.
  testing::TempDir dir;
  const testing::FixtureChain chain;
  chain.writeBlocks(dir.path("blocks"));
  const std::string original = dir.write("original.jpg", testing::fixture("original.jpg"));

  // Where OpenSSL finds no provider modules, its legacy provider cannot load.
  ::setenv("OPENSSL_MODULES", dir.path("no-modules").c_str(), 1);
  const auto result = testing::runProgram(
      NFT_EXTRACTOR_BINARY, {"nft_extractor", "-o", original, "-b", dir.path("blocks"), "-e", dir.path("out")});
  ::unsetenv("OPENSSL_MODULES");

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(testing::readFile(dir.path("out/decrypted_image_5.jpg")), chain.images[5]);
}

}  // namespace
}  // namespace nft
