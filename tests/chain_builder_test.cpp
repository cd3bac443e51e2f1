#include "nft_chain_builder.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "image/description_metadata.h"
#include "image/xmp_packet.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

class ChainBuilderTest : public ::testing::Test {
 protected:
  // Copies fixtures into the work directory under plain names.
  std::vector<std::string> images(const std::vector<std::string>& fixtures) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
      paths.push_back(dir_.write("in" + std::to_string(i) + "_" + fixtures[i], testing::fixture(fixtures[i])));
    }
    return paths;
  }

  testing::ProgramResult build(std::vector<std::string> args) {
    args.insert(args.begin(), "nft_chain_builder");
    testing::CapturedConsole captured;
    const int status = runNftChainBuilder(args, captured.console());
    return {status, captured.out(), captured.err()};
  }

  testing::ProgramResult buildChain(const std::string& original, const std::vector<std::string>& paths,
                                    bool describe = false) {
    std::vector<std::string> args = {"-o", original, "-b", blocks()};
    if (describe) args.push_back("--describe");
    args.insert(args.end(), paths.begin(), paths.end());
    return build(args);
  }

  testing::ProgramResult extract(const std::string& original) {
    return testing::runExtractorInProcess({"-o", original, "-b", blocks(), "-e", out()});
  }

  std::string restored(std::size_t position) const {
    for (const auto& entry : std::filesystem::directory_iterator(out())) {
      const std::string name = entry.path().filename();
      if (name.find("_image_" + std::to_string(position) + ".") != std::string::npos) {
        return testing::readFile(entry.path());
      }
    }
    return "(missing)";
  }

  std::string blocks() const { return dir_.path("blocks"); }
  std::string out() const { return dir_.path("out"); }

  TempDir dir_;
};

TEST_F(ChainBuilderTest, RoundTripsDescribedImagesByteForByte) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "nodesc.png"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));

  const auto built = buildChain(original, paths);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(built.out.ends_with("Chain written to: " + blocks() + "\n"
                                  "Restore it with: nft_extractor -o " + original + " -b " + blocks() + "\n"));
  EXPECT_NE(built.out.find("Block 1: " + paths[1] + " -> " + blocks() +
                           "/block_1_encrypted.bin, description ******** ******** ******** ****8f90\n"),
            std::string::npos)
      << built.out;

  const auto run = extract(original);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(restored(i), testing::readFile(paths[i])) << i;
}

TEST_F(ChainBuilderTest, DescribeGivesJpegAndPngImagesADescriptionInTheBlocksOnly) {
  const auto paths = images({"img3.gif", "nodesc.png", "genesis.jpg", "img2.jpg", "nodesc.png", "img5.jpg"});
  const std::string original = dir_.write("plain.png", testing::fixture("nodesc.png"));

  const auto built = buildChain(original, paths, /*describe=*/true);
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string describedOriginal = blocks() + "_original.png";
  EXPECT_TRUE(built.out.starts_with("Described original written to: " + describedOriginal)) << built.out;
  EXPECT_EQ(testing::readFile(original), testing::fixture("nodesc.png"));  // the user's file is untouched

  const auto run = extract(describedOriginal);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const std::size_t kept : {0, 3, 5}) EXPECT_EQ(restored(kept), testing::readFile(paths[kept])) << kept;
  for (const std::size_t described : {1, 2, 4}) {
    // The restored image is the input with one packet added, carrying its description.
    const std::string image = restored(described);
    const auto description = extractDescriptionFromMetadata(image);
    ASSERT_TRUE(description.has_value()) << described;
    const auto expected = embedXmpPacket(testing::readFile(paths[described]), makeXmpDescriptionPacket(*description));
    EXPECT_EQ(image, expected.value_or("(not embedded)")) << described;
  }
}

TEST_F(ChainBuilderTest, RefusesUnfitInputsAndWritesNothing) {
  const auto good = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  const std::string plain = dir_.write("plain.jpg", testing::fixture("genesis.jpg"));
  auto withImage = [&](std::size_t position, const std::string& path) {
    auto paths = good;
    paths[position] = path;
    return paths;
  };
  const std::string gif = dir_.write("undescribed.gif", testing::fixture("nodesc.gif"));

  struct Refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  auto args = [&](const std::string& originalPath, const std::vector<std::string>& paths, bool describe = false) {
    std::vector<std::string> all = {"-o", originalPath, "-b", blocks()};
    if (describe) all.push_back("--describe");
    all.insert(all.end(), paths.begin(), paths.end());
    return all;
  };
  const Refusal refusals[] = {
      {{"-b", blocks()}, 2, "the original image is required (-o)"},
      {{"-o", original}, 2, "the block directory is required (-b)"},
      {{"-o", original, "-b", blocks(), "a", "b"}, 2, "six images are required, in chain order; got 2"},
      {{"-x"}, 2, "flag provided but not defined: -x"},
      {args(plain, good), 1, plain + ": no description of 32 hex digits in its XMP or EXIF metadata (--describe adds one)"},
      {args(original, withImage(2, plain)), 1, plain + ": no description of 32 hex digits in its XMP or EXIF metadata (--describe adds one)"},
      {args(original, withImage(3, gif), true), 1, gif + ": cannot add a description to a .gif image (only JPEG and PNG)"},
      {args(original, withImage(4, dir_.path("missing.png"))), 1, dir_.path("missing.png") + ": open " + dir_.path("missing.png") + ": No such file or directory"},
  };
  for (const Refusal& refusal : refusals) {
    const auto result = build(refusal.args);
    EXPECT_EQ(result.status, refusal.status);
    EXPECT_TRUE(result.err.starts_with("nft_chain_builder: " + refusal.message + "\n")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(testing::fileExists(blocks()));
  }
}

TEST_F(ChainBuilderTest, NeverOverwritesAFileWhereTheDescribedOriginalWouldGo) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("plain.jpg", testing::fixture("genesis.jpg"));
  const std::string taken = dir_.write("blocks_original.jpg", "someone's file");

  const auto result = buildChain(original, paths, /*describe=*/true);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "nft_chain_builder: " + taken + ": already exists; it would hold the described original\n");
  EXPECT_EQ(testing::readFile(taken), "someone's file");
  EXPECT_FALSE(testing::fileExists(blocks()));
}

TEST_F(ChainBuilderTest, NeverMixesTwoChains) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  ASSERT_EQ(buildChain(original, paths).status, 0);
  const std::string firstBlock = testing::readFile(blocks() + "/block_1_encrypted.bin");

  const auto again = buildChain(original, paths);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "nft_chain_builder: " + blocks() +
                           ": already holds block files (block_0_genesis.jpg); choose an empty directory\n");
  EXPECT_EQ(testing::readFile(blocks() + "/block_1_encrypted.bin"), firstBlock);
}

}  // namespace
}  // namespace nft
