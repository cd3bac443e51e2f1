/*
 * Exercises the chain builder end to end, mostly through runNftChainBuilder in this process with a
 * captured console. In a few places it runs the built binary or a forked child instead. Each test
 * copies fixtures into a fresh TempDir, builds six images in chain order into blocks(), and
 * usually restores them with the extractor into out(), where restored() finds each image by
 * position. BuilderSeams hooks fire at file-system moments such as a temporary being created, so
 * the tests can swap directories, rewrite inputs or send signals mid-run. The tests then check the
 * output text, file modes, and that refusals leave no block directory behind.
 * ChainBuilderRecoveryTest adds par2 checks and skips when par2 is absent.
 */
#include "nft_chain_builder.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "builder/chain_plan.h"
#include "builder/chain_writer.h"
#include "cli/process_setup.h"
#include "image/containers/file_type.h"
#include "image/description/description_metadata.h"
#include "image/xmp_edit/xmp_packet.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/par2_program.h"
#include "support/png_builder.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

// Every test gets its own TempDir. blocks() and out() are fixed paths inside it, so tests that
// loop over cases must remove them between runs, since the builder refuses a directory that
// already holds blocks.
class ChainBuilderTest : public ::testing::Test {
 protected:
  // Copies fixtures into the work directory under plain names.
  std::vector<std::string> images(const std::vector<std::string>& fixtures) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
      // The "in<i>_" prefix keeps a fixture used twice in one chain (nodesc.png, for one) from
      // landing on a single path. The fixture's own name stays at the end, extension included.
      paths.push_back(dir_.write("in" + std::to_string(i) + "_" + fixtures[i], testing::fixture(fixtures[i])));
    }
    return paths;
  }

  // Prepends argv[0] as a shell would and runs the builder in this process, returning its status
  // with both captured streams. Default seams install no hooks.
  testing::ProgramResult build(std::vector<std::string> args, const BuilderSeams& seams = {}) {
    args.insert(args.begin(), "nft_chain_builder");
    testing::CapturedConsole captured;
    const int status = runNftChainBuilder(args, captured.console(), seams);
    return {status, captured.out(), captured.err()};
  }

  // Options are placed after -o/-b and before the images, because the builder refuses an option
  // that follows an image.
  testing::ProgramResult buildChain(const std::string& original, const std::vector<std::string>& paths,
                                    const std::vector<std::string>& options = {}, const BuilderSeams& seams = {}) {
    std::vector<std::string> args = {"-o", original, "-b", blocks()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), paths.begin(), paths.end());
    return build(args, seams);
  }

  testing::ProgramResult extract(const std::string& original) {
    // Restores into out(), which restored() then scans by position.
    return testing::runExtractorInProcess({"-o", original, "-b", blocks(), "-e", out()});
  }

  std::string restored(std::size_t position) const {
    for (const auto& entry : std::filesystem::directory_iterator(out())) {
      const std::string name = entry.path().filename();
      // The dot after the number keeps "_image_1." from matching "_image_10.". The prefix and
      // extension are left open, since both vary with the image's type and position.
      if (name.find("_image_" + std::to_string(position) + ".") != std::string::npos) {
        return testing::readFile(entry.path());
      }
    }
    // A readable value that no real image equals, so a missing restore fails the comparison rather
    // than passing.
    return "(missing)";
  }

  // Restores the chain from `original` and finds each image of `paths` in it as it was.
  void expectRestoresByteForByte(const std::string& original, const std::vector<std::string>& paths) {
    // A fatal assertion in this helper ends only the helper, so the caller goes on; its later
    // checks then compare against "(missing)".
    const auto run = extract(original);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Compares with the files at `paths` as they are, so this holds only where the build added
    // nothing to those images.
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(restored(i), testing::readFile(paths[i])) << i;
  }

  // Builds a chain of the images `fixtures` from each original in turn,
  // without describing anything, and restores it byte for byte.
  void expectEachOriginalStartsAChainThatRestores(const std::vector<const char*>& originals,
                                                  const std::vector<std::string>& fixtures) {
    const auto paths = images(fixtures);
    for (const char* name : originals) {
      SCOPED_TRACE(name);
      // Each original starts from empty block and output directories, since a second build into
      // the same directory is refused.
      std::filesystem::remove_all(blocks());
      std::filesystem::remove_all(out());
      // Written under a name without an extension, so nothing about its type can come from the
      // name.
      const std::string original = dir_.write("original", testing::fixture(name));
      const auto built = buildChain(original, paths);
      ASSERT_EQ(built.status, 0) << built.err;
      expectRestoresByteForByte(original, paths);
    }
  }

  std::string blocks() const { return dir_.path("blocks"); }
  std::string out() const { return dir_.path("out"); }

  TempDir dir_;
};

TEST_F(ChainBuilderTest, RoundTripsDescribedImagesByteForByte) {
  // The last image, nodesc.png, carries no description and the build still succeeds, so the last
  // image's own description is not needed for the chain.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "nodesc.png"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));

  const auto built = buildChain(original, paths);
  ASSERT_EQ(built.status, 0) << built.err;
  // The whole tail of the output is compared exactly, recovery file names included, so any change
  // to these lines must be made here as well.
  EXPECT_TRUE(built.out.ends_with("Manifest of the restored images: " + blocks() + "/restored_images.sha256\n"
                                  "Recovery data: " + blocks() + "/recovery.par2, recovery.vol00+1.par2, "
                                  "recovery.vol01+2.par2, recovery.vol03+4.par2, recovery.vol07+8.par2, "
                                  "recovery.vol15+3.par2\n"
                                  "It can rebuild any one block, or the manifest, lost or damaged\n\n"
                                  "Chain written to: " + blocks() + "\n"
                                  "Restore it with: nft_extractor -o " + original + " -b " + blocks() + "\n"
                                  "Check a restore with: (cd extracted_images && sha256sum -c " + blocks() +
                                  "/restored_images.sha256)\n"
                                  "Check the blocks with: par2 verify " + blocks() + "/recovery.par2\n"))
      << built.out;
  // The description printed for a block shows only its last four hex digits, in groups of eight;
  // the rest is masked with '*'.
  EXPECT_NE(built.out.find("Block 1: " + paths[1] + " -> " + blocks() +
                           "/block_1_encrypted.bin, description ******** ******** ******** ****8f90\n"),
            std::string::npos)
      << built.out;

  expectRestoresByteForByte(original, paths);
}

// Builds from an original with no description using --describe. The builder writes a described
// copy beside the block directory and leaves the user's file unchanged.
TEST_F(ChainBuilderTest, DescribeGivesJpegAndPngImagesADescriptionInTheBlocksOnly) {
  // Positions 1, 2 and 4 hold inputs without a description (nodesc.png and genesis.jpg), which
  // --describe must give one. The GIF at 0, img2.jpg and the last image are carried as they are.
  const auto paths = images({"img3.gif", "nodesc.png", "genesis.jpg", "img2.jpg", "nodesc.png", "img5.jpg"});
  const std::string original = dir_.write("plain.png", testing::fixture("nodesc.png"));

  const auto built = buildChain(original, paths, {"--describe"});
  ASSERT_EQ(built.status, 0) << built.err;
  const std::string describedOriginal = blocks() + "_original.png";
  EXPECT_TRUE(built.out.starts_with("Described original written to: " + describedOriginal)) << built.out;
  EXPECT_EQ(testing::readFile(original), testing::fixture("nodesc.png"));  // the user's file is untouched

  // The restore uses the described copy, not the user's file, because only the copy holds the
  // first key.
  const auto run = extract(describedOriginal);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Images that needed nothing are restored byte for byte.
  for (const std::size_t kept : {0, 3, 5}) EXPECT_EQ(restored(kept), testing::readFile(paths[kept])) << kept;
  for (const std::size_t described : {1, 2, 4}) {
    // The restored image is the input with one packet added, carrying its description.
    const std::string image = restored(described);
    const auto description = extractDescriptionFromMetadata(image);
    ASSERT_TRUE(description.has_value()) << described;
    // The expected bytes are the input with one packet made from the description read back out of
    // the restored image. The check pins where and how the packet goes in without knowing the
    // generated key.
    const auto expected = embedXmpPacket(testing::readFile(paths[described]), makeXmpDescriptionPacket(*description));
    EXPECT_EQ(image, expected.value_or("(not embedded)")) << described;
  }
}

// The shared part of the refusal for an image with no 32-digit description; each test appends the
// advice that follows it.
const std::string kNothingFound =
    "it has no description of 32 hex digits in its XMP, its EXIF ImageDescription or a PNG Description text";

// Usage errors end with status 2 and refused inputs with 1. In every case nothing reaches stdout
// and no block directory is created.
TEST_F(ChainBuilderTest, RefusesUnfitInputsAndWritesNothing) {
  const auto good = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  const std::string plain = dir_.write("plain.jpg", testing::fixture("genesis.jpg"));
  // Copies the good chain and swaps the image at one position.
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
  // --describe, when asked for, goes before the images, as the builder requires.
  auto args = [&](const std::string& originalPath, const std::vector<std::string>& paths, bool describe = false) {
    std::vector<std::string> all = {"-o", originalPath, "-b", blocks()};
    if (describe) all.push_back("--describe");
    all.insert(all.end(), paths.begin(), paths.end());
    return all;
  };
  // Options given after the images are refused, and the message shows how to name a file that
  // looks like an option. A missing image reports the system's text for the failed open. A GIF
  // under --describe is refused because --describe writes only JPEG, PNG and WebP.
  const Refusal refusals[] = {
      {{"-b", blocks()}, 2, "the original image is required (-o)"},
      {{"-o", original}, 2, "the block directory is required (-b)"},
      {{"-o", original, "-b", blocks(), "a", "b"}, 2, "six images are required, in chain order; got 2"},
      {{"-x"}, 2, "flag provided but not defined: -x"},
      {{"--replace-captions", "-o", original, "-b", blocks()}, 2, "--replace-captions goes with --describe"},
      {{"--new-key-despite-digits", "-o", original, "-b", blocks()}, 2,
       "--new-key-despite-digits goes with --describe"},
      {args(plain, good), 1, plain + ": " + kNothingFound + "; give the original a description with `exiftool "
                             "-XMP-dc:Description=<32 hex digits> " + plain + "`, or let the builder make one with --describe"},
      {args(original, withImage(2, plain)), 1, plain + ": " + kNothingFound + "; give the image a description with "
                                               "`exiftool -XMP-dc:Description=<32 hex digits> " + plain + "`, or let "
                                               "the builder make one with --describe"},
      {args(original, withImage(3, gif), true), 1, gif + ": " + kNothingFound + "; give the image a description with "
                                                   "`exiftool -XMP-dc:Description=<32 hex digits> " + gif + "` "
                                                   "(--describe writes JPEG, PNG and WebP images only, and this is a "
                                                   "GIF image)"},
      {{"-o", original, good[0], good[1], "-b", blocks()}, 2, "options go before the images: -b (a file named so can be given as ./-b)"},
      {args(original, withImage(4, dir_.path("missing.png"))), 1, "open " + dir_.path("missing.png") + ": No such file or directory"},
  };
  // All cases share dir_ and check only a prefix of stderr, since usage errors add a second line
  // pointing to the help.
  for (const Refusal& refusal : refusals) {
    const auto result = build(refusal.args);
    EXPECT_EQ(result.status, refusal.status);
    EXPECT_TRUE(result.err.starts_with("nft_chain_builder: " + refusal.message + "\n")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(testing::fileExists(blocks()));
  }
}

// A malformed command line says what is wrong and where the help is, in
// two lines as coreutils do; the help names the program as it was invoked.
TEST_F(ChainBuilderTest, AUsageErrorIsItsLineAndAPointerToTheHelp) {
  // Calls runNftChainBuilder directly with args[0] supplied, so the help pointer shows the program
  // as invoked.
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  struct Case {
    std::vector<std::string> args;  // args[0] included
    std::string error;
    std::string invoked;  // as the pointer shows it
  };
  // With no args at all the pointer falls back to "nft_chain_builder". Control characters in
  // args[0] are printed as escapes such as \x1b. A boolean flag given a bad value names the flag
  // with a single dash.
  const Case cases[] = {
      {{"nft_chain_builder", "-x"}, "flag provided but not defined: -x", "nft_chain_builder"},
      {{"/usr/bin/nft_chain_builder", "-o"}, "flag needs an argument: -o", "/usr/bin/nft_chain_builder"},
      {{"./nft_chain_builder", "-o", original}, "the block directory is required (-b)", "./nft_chain_builder"},
      {{"nft_chain_builder", "--describe=maybe"}, "invalid boolean value \"maybe\" for -describe: parse error",
       "nft_chain_builder"},
      {{"b\x1b[2Jad", "-x"}, "flag provided but not defined: -x", "b\\x1b[2Jad"},
      {{}, "the original image is required (-o)", "nft_chain_builder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing::CapturedConsole captured;
    // Every usage error gives status 2, with the full two-line stderr compared exactly.
    EXPECT_EQ(runNftChainBuilder(c.args, captured.console(), {}), 2);
    EXPECT_EQ(captured.err(), "nft_chain_builder: " + c.error + "\nTry '" + c.invoked + " --help' for more information.\n");
    EXPECT_EQ(captured.out(), "");
  }
  EXPECT_FALSE(testing::fileExists(blocks()));
}

// A file already at the described copy's name must stop the build before anything is written, the
// block directory included.
TEST_F(ChainBuilderTest, NeverOverwritesAFileWhereTheDescribedOriginalWouldGo) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("plain.jpg", testing::fixture("genesis.jpg"));
  // The copy's name is the block directory's path plus "_original" and the image's extension, so a
  // file planted at that name blocks it.
  const std::string taken = dir_.write("blocks_original.jpg", "someone's file");

  const auto result = buildChain(original, paths, {"--describe"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "nft_chain_builder: " + taken + ": already exists; it would hold the described original\n");
  EXPECT_EQ(testing::readFile(taken), "someone's file");
  EXPECT_FALSE(testing::fileExists(blocks()));
}

TEST_F(ChainBuilderTest, WhereTheDescribedOriginalCannotGoIsSaidForWhatItIs) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("plain.jpg", testing::fixture("genesis.jpg"));
  std::string tooLong = dir_.path("level");
  while (tooLong.size() < PATH_MAX) tooLong += "/level";
  struct Case {
    const char* what;
    std::string blockDir;
    std::function<void()> plant;
    std::string reason;  // after "COPY_PATH: "
  };
  // A dangling link at the copy's name counts as existing, so the check does not follow links. A
  // regular file at dir_/file makes any path beneath it fail with "Not a directory".
  const Case cases[] = {
      {"a link to nothing where it would go", blocks(),
       [&] { ASSERT_EQ(::symlink("nowhere", (blocks() + "_original.jpg").c_str()), 0); },
       "already exists; it would hold the described original"},
      {"a file where its directory would be", dir_.path("file/blocks"), [&] { dir_.write("file", "x"); },
       "Not a directory"},
      {"a path too long to look at", tooLong + "/blocks", [] {}, "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Plants run before each build and stay; later cases use other block paths, so earlier plants
    // do not get in their way.
    c.plant();
    // The copy's path is formed by appending to the block directory's text, even when that
    // directory cannot exist.
    const std::string copy = c.blockDir + "_original.jpg";
    std::vector<std::string> args = {"-o", original, "-b", c.blockDir, "--describe"};
    args.insert(args.end(), paths.begin(), paths.end());
    const auto result = build(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "nft_chain_builder: " + copy + ": " + c.reason + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(testing::fileExists(blocks()));
  }
}

TEST_F(ChainBuilderTest, NeverMixesTwoChains) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // The first build must succeed so the second one meets real block files.
  ASSERT_EQ(buildChain(original, paths).status, 0);
  const std::string firstBlock = testing::readFile(blocks() + "/block_1_encrypted.bin");

  const auto again = buildChain(original, paths);
  EXPECT_EQ(again.status, 1);
  // The refusal names the first block file it found. The first chain's block 1 must be unchanged
  // afterwards.
  EXPECT_EQ(again.err, "nft_chain_builder: " + blocks() +
                           ": already holds block files (block_0_genesis.jpg); choose an empty directory\n");
  EXPECT_EQ(testing::readFile(blocks() + "/block_1_encrypted.bin"), firstBlock);

  // What an earlier chain leaves beside its blocks would describe blocks
  // that are no longer there: the extractor would take the new ones for damage.
  for (const std::string leftover : {"recovery.par2", "recovery.vol03+4.par2", "restored_images.sha256"}) {
    SCOPED_TRACE(leftover);
    // Empties the directory and leaves a single leftover file, so each of the three is shown to
    // refuse the build on its own.
    for (const auto& entry : std::filesystem::directory_iterator(blocks())) std::filesystem::remove(entry.path());
    dir_.write("blocks/" + leftover, "left over");
    const auto refused = buildChain(original, paths);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "nft_chain_builder: " + blocks() + ": already holds an earlier chain's " + leftover +
                               "; choose an empty directory\n");
  }
}

// Runs the binary as its own process, so the refusal goes through the program's real stderr rather
// than a captured console.
TEST_F(ChainBuilderTest, ANamePlantedInTheBlockDirectoryCannotSpeakToTheTerminal) {
  // Someone who may write to the block directory names a file so that
  // printing it would set the terminal's title and clear its screen.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // The planted name starts with "block_", so it counts as a block file and is named in the
  // refusal.
  dir_.write("blocks/block_\x1b]0;owned\a\x1b[2J", "planted");
  std::vector<std::string> args = {"nft_chain_builder", "-o", original, "-b", blocks()};
  args.insert(args.end(), paths.begin(), paths.end());

  const auto refused = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, args);
  EXPECT_EQ(refused.status, 1);
  // The control bytes of the planted name appear as \x1b and \a escapes, so nothing in the message
  // is sent to the terminal raw.
  EXPECT_EQ(refused.err, "nft_chain_builder: " + blocks() +
                             ": already holds block files (block_\\x1b]0;owned\\a\\x1b[2J); choose an empty directory\n");
}

// The number of XMP packets in an image: where each container keeps one.
std::size_t packetCount(const std::string& image) {
  // Counts each "<x:xmpmeta" in the bytes, resuming one past every hit. A packet stored compressed
  // does not show that text and is not counted.
  std::size_t count = 0;
  for (std::size_t at = image.find("<x:xmpmeta"); at != std::string::npos; at = image.find("<x:xmpmeta", at + 1)) ++count;
  return count;
}

// A chain image that already has a packet gets its description put into that packet, not a second
// packet beside it. WebP images without XMP get one added.
TEST_F(ChainBuilderTest, DescribeEditsThePacketAnImageHasAndDescribesWebp) {
  // Images exiftool gave XMP (a rating only; an ordinary-text description,
  // which the key may replace), and WebP files in the simple lossy and
  // lossless forms and with XMP.
  const auto paths = images({"genesis.jpg", "xmp/rating.jpg", "xmp/text.png", "xmp/lossy.webp",
                             "xmp/lossless_alpha.webp", "xmp/xmp.webp"});
  // The original is a WebP with XMP, so the described copy is blocks() + "_original.webp", and the
  // restore must start from it.
  const std::string original = dir_.write("original.webp", testing::fixture("xmp/xmp.webp"));
  const auto built = buildChain(original, paths, {"--describe", "--replace-captions"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto run = extract(blocks() + "_original.webp");
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // Positions 1 to 4 were described. The genesis image and the last image are not checked here.
  for (const std::size_t position : {1, 2, 3, 4}) {
    const std::string image = restored(position);
    EXPECT_EQ(packetCount(image), 1u) << position;
    EXPECT_TRUE(extractDescriptionFromMetadata(image).has_value()) << position;
  }
  // What else the packet said is still there.
  EXPECT_NE(restored(1).find("xmp:Rating"), std::string::npos);
  // A simple WebP became the extended form: VP8X first, with the XMP flag, then the image, then XMP.
  for (const std::size_t position : {3, 4}) {
    const std::string webp = restored(position);
    // Bytes 12 to 15 hold the first chunk's code after the 12-byte RIFF/WEBP header. Byte 20 is
    // the VP8X flags byte, whose 0x04 bit marks XMP.
    EXPECT_EQ(webp.substr(12, 4), "VP8X") << position;
    EXPECT_TRUE(webp[20] & 0x04) << position;
    // The RIFF size from bytes 4 to 6, little-endian, plus the 8-byte RIFF header must equal the
    // file's size, so the size was rewritten as the file grew. Byte 7 is ignored, which holds only
    // for files under 16 MiB.
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(webp[4]) | static_cast<unsigned char>(webp[5]) << 8 |
                                       static_cast<unsigned char>(webp[6]) << 16) + 8,
              webp.size())
        << position;
  }
  EXPECT_TRUE(restored(4)[20] & 0x10);  // the lossless image keeps its alpha flag

  // The manifest checks the restore, as the builder says to.
  const auto check = testing::runProgram("/bin/sh", {"sh", "-c", "cd \"$0\" && sha256sum -c \"$1\"", out(),
                                                     blocks() + "/restored_images.sha256"});
  // Runs sha256sum from out() against the manifest, as the builder's printed advice says.
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // One output line for each of the six restored images.
  EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 6) << check.out;
}

// A quote in the original's name and a space in the block directory's name test the shell quoting
// of the printed commands.
TEST_F(ChainBuilderTest, NamesAndQuotesPathsSoThatTheyWorkWhenPasted) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("it's mine.png", testing::fixture("nodesc.png"));
  std::filesystem::create_directories(dir_.path("my chain"));

  // "-b ." names the described original after the directory itself, beside it.
  const std::string previous = std::filesystem::current_path();
  // Changes the process's working directory so that "-b ." is relative. It is changed back before
  // the ASSERT below, so a failure cannot leave later tests running in "my chain".
  std::filesystem::current_path(dir_.path("my chain"));
  const auto built = build({"--describe", "-o", original, "-b", ".", paths[0], paths[1], paths[2], paths[3],
                            paths[4], paths[5]});
  std::filesystem::current_path(previous);
  ASSERT_EQ(built.status, 0) << built.err;
  // With "-b .", the copy takes the directory's own name, "my chain", and sits in its parent.
  const std::string copy = dir_.path("my chain_original.png");
  EXPECT_TRUE(testing::fileExists(copy));
  // The copy's path holds a space and is printed in single quotes. The block directory is echoed
  // as ".", as it was given.
  EXPECT_NE(built.out.find("Restore it with: nft_extractor -o '" + copy + "' -b .\n"), std::string::npos) << built.out;
  EXPECT_NE(built.out.find("sha256sum -c '" + dir_.path("my chain") + "/restored_images.sha256')"), std::string::npos)
      << built.out;
  // Both the given directory and the par2 file name are relative, so the verify command uses the
  // bare name.
  EXPECT_NE(built.out.find("Check the blocks with: par2 verify recovery.par2\n"), std::string::npos) << built.out;
}

TEST_F(ChainBuilderTest, AnOriginalDescribedOnlyInBinaryExifStartsAChainThatRestores) {
  // Originals whose key sits only in binary EXIF, in both byte orders and in JPEG, PNG, WebP and
  // TIFF containers. Several also serve as chain images in the second list.
  expectEachOriginalStartsAChainThatRestores(
      {"exif/be.jpg", "exif/le.jpg", "exif/be.png", "exif/le.png", "exif/be.webp", "exif/le.webp", "exif/le.tif"},
      {"genesis.jpg", "exif/le.png", "exif/be.webp", "exif/le.jpg", "img4.png", "img5.jpg"});
}

TEST_F(ChainBuilderTest, ChainsStartFromAndCarryDescriptionsThatPngTextChunksHold) {
  // As exiftool and ImageMagick write them: XMP compressed or as a raw
  // profile, and PNG Description texts, plain and compressed.
  expectEachOriginalStartsAChainThatRestores(
      {"png_text/description.png", "png_text/raw_ztxt.png", "png_text/raw_text.png", "png_text/raw_itxt.png",
       "png_text/two_packets.png"},
      {"genesis.jpg", "png_text/raw_ztxt.png", "png_text/description_z.png", "png_text/xmp_z.png",
       "png_text/description_itxt.png", "img5.jpg"});
}

TEST_F(ChainBuilderTest, ChainsStartFromAndCarryDescriptionsThatExiv2GraphicsMagickAndHeifToolsWrite) {
  // EXIF as exiv2 keeps it in a PNG, XMP as GraphicsMagick does, and EXIF
  // in HEIF and AVIF files; the HEIF files are carried as any other file.
  expectEachOriginalStartsAChainThatRestores(
      {"png_text/exiv2_exif.png", "png_text/raw_app1_text.png", "png_text/gm_raw_ztxt.png", "heif/heif_enc.heic",
       "heif/exiftool.avif"},
      {"genesis.jpg", "png_text/exiv2_exif.png", "heif/exiftool.heic", "png_text/gm_raw_text.png",
       "heif/heif_enc.avif", "img5.jpg"});
}

// A HEIF original without a description cannot be described, and the refusal names its type.
TEST_F(ChainBuilderTest, AHeifOriginalWithoutADescriptionIsNamedForWhatItIs) {
  const auto good = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  // Stored without an extension, so "HEIF" in the message must come from the file's bytes.
  const std::string original = dir_.write("original", testing::fixture("heif/plain.heic"));
  const auto result = buildChain(original, good, {"--describe"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("this is a HEIF image"), std::string::npos) << result.err;
  EXPECT_FALSE(testing::fileExists(blocks()));
}

// Each refusal states what was found, where, and a command to run. PATH stands for the original's
// path wherever it appears.
TEST_F(ChainBuilderTest, RefusalsSayWhatWasFoundWhereAndWhatToDo) {
  const auto good = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  struct Case {
    const char* fixture;
    std::vector<std::string> options;
    std::string message;  // after "PATH: "; PATH stands for the path
    // When non-empty, these bytes replace the fixture, whose text then serves only to label the
    // case in the trace.
    std::string bytes = {};  // the original, when it is no fixture
  };
  using namespace std::string_literals;
  // A minimal PNG: an IHDR of thirteen zero bytes, and an IDAT of one zero byte for cases that
  // need image data.
  const std::string header = testing::pngChunk("IHDR", std::string(13, '\0'));
  const std::string imageData = testing::pngChunk("IDAT", "\0"s);
  // The suffix shared by the refusals of XMP forms that --describe does not edit.
  const std::string rebuild = ", which --describe does not edit; make it one plain packet with "
                              "`exiftool -XMP:all= -tagsFromFile @ -XMP:all PATH`, then build again";
  const Case cases[] = {
      {"png_text/caption.png", {},
       "its PNG tEXt chunk 'Description' holds \"Harbour at dusk\", which is not 32 hex digits; give the original "
       "a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH`, or let the builder make one with "
       "--describe"},
      {"xmp/caption.jpg", {"--describe"},
       "its XMP description holds the caption \"Harbour at dusk\", which --describe would replace with the key in "
       "the chain's copy; keep it and give the original its key as EXIF with `exiftool "
       "-EXIF:ImageDescription=<32 hex digits> PATH`, or let the key replace it with --replace-captions"},
      {"xmp/caption_long.png", {},
       "its XMP description holds \"Harbour at dusk,\\tthe ferry late again;\\ngulls over the breakw\"..., which "
       "is not 32 hex digits; give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> "
       "PATH`, or let the builder make one with --describe"},
      {"png_text/rating_raw_ztxt.png", {"--describe"},
       "its XMP is an ImageMagick raw profile, as hex digits in a PNG zTXt chunk 'Raw profile type xmp'" + rebuild},
      {"png_text/rating_xmp_z.png", {"--describe"},
       "its XMP is compressed, in a PNG iTXt chunk 'XML:com.adobe.xmp'" + rebuild},
      {"png_text/rating_two_packets.png", {"--describe", "--replace-captions"},
       "it holds two XMP packets, in a PNG zTXt chunk 'Raw profile type xmp' and in a PNG iTXt chunk "
       "'XML:com.adobe.xmp'" + rebuild},
      {"xmp/extended.jpg", {"--describe"},
       "its XMP is split over several JPEG APP1 segments (extended XMP), which --describe does not edit; give the "
       "original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH` instead"},
      {"xmp/plain.tif", {"--describe"},
       kNothingFound + "; give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH` "
       "(--describe writes JPEG, PNG and WebP images only, and this is a TIFF image)"},
      {"a description in a comment, before where the new packet goes", {"--describe"},
       "an XMP description that holds \"a \\x1b caption\" stands before the one --describe would add, so the "
       "search would find it first; give the original its key as EXIF with `exiftool -EXIF:ImageDescription=<32 "
       "hex digits> PATH`, or remove that description",
       testing::pngWith({header,
                         testing::pngChunk("tEXt", "Comment\0<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>"
                                                   "a \x1B caption</rdf:li>"s),
                         imageData})},
      {"an XMP chunk of an unknown compression method", {"--describe"},
       "its XMP is in a PNG zTXt chunk 'XML:com.adobe.xmp' whose fields do not hold together" + rebuild,
       testing::pngWith({header, testing::pngChunk("zTXt", "XML:com.adobe.xmp\0\1x"s), imageData})},
      {"a PNG without image data", {"--describe"},
       "PNG file without image data, which --describe does not write into; re-save the image with an image editor, "
       "or give the original a description with `exiftool -XMP-dc:Description=<32 hex digits> PATH`",
       testing::pngWith({header})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Every case overwrites the same "original" file, so one case's bytes cannot leak into the
    // next.
    const std::string original = dir_.write("original", c.bytes.empty() ? testing::fixture(c.fixture) : c.bytes);
    const auto result = buildChain(original, good, c.options);
    EXPECT_EQ(result.status, 1);
    std::string expected = "nft_chain_builder: PATH: " + c.message + "\n";
    // Puts the original's path in place of each PATH in the expected text.
    for (std::size_t at = expected.find("PATH"); at != std::string::npos; at = expected.find("PATH", at)) {
      expected.replace(at, 4, original);
    }
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(testing::fileExists(blocks()));
    // Besides the block directory, no described copy may be left; the check covers only the .png
    // name.
    EXPECT_FALSE(testing::fileExists(blocks() + "_original.png"));
  }
}

// Every name in `dir` with its bytes.
std::map<std::string, std::string> contentsOf(const std::string& dir) {
  // A map ordered by name, so comparisons do not depend on the order of the directory listing.
  // Each entry is read as a file.
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    contents[entry.path().filename()] = testing::readFile(entry.path());
  }
  return contents;
}

TEST_F(ChainBuilderTest, ABlockDirectorySwappedMidRunFailsAndRemovesOnlyWhatTheRunMade) {
  // The block directory belongs to someone else, who renames it away while
  // a block is being written and puts something of the victim's in its place.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // The victim's own chain is built first, and its contents are taken as a snapshot so that any
  // change to it shows.
  const std::string victim = dir_.path("victim's other chain");
  ASSERT_EQ(build({"-o", original, "-b", victim, paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]}).status, 0);
  const auto victimBefore = contentsOf(victim);
  const std::string moved = dir_.path("moved");

  struct Case {
    const char* what;
    int atTemporary;  // the hook acts when this file of the run is created
    std::function<void()> plant;
    bool plantsADirectory;  // which must then stay empty
  };
  // The first case swaps in a link to the victim's chain at the first temporary. The second swaps
  // in a new empty directory at the third temporary, after the run has written into the real one.
  const Case cases[] = {
      {"a link to the victim's other chain, at the first file", 1,
       [&] { ASSERT_EQ(::symlink(victim.c_str(), blocks().c_str()), 0); }, false},
      {"an empty directory of the victim's, at the third file", 3,
       [&] { ASSERT_EQ(::mkdir(blocks().c_str(), 0755), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(blocks());
    std::filesystem::remove_all(moved);
    std::filesystem::create_directory(blocks());
    // The counter is captured by reference, so the hook acts exactly once, on the chosen creation.
    int created = 0;
    const BuilderSeams swap{.fileSystem = {.afterTemporaryCreated = [&] {
      if (++created != c.atTemporary) return;
      // A failed ASSERT here returns only from the hook, and the run then goes on against the
      // unswapped directory.
      ASSERT_EQ(::rename(blocks().c_str(), moved.c_str()), 0);
      c.plant();
    }}};
    const auto result = buildChain(original, paths, {}, swap);

    EXPECT_EQ(result.status, 1);
    // The message names the block directory and no other path.
    EXPECT_EQ(result.err, "nft_chain_builder: " + blocks() + ": moved or replaced while the chain was being written\n");
    // The run removes what it made through its own handle on the moved directory, leaving that
    // directory empty.
    EXPECT_TRUE(contentsOf(moved).empty());  // the run's own blocks are gone from where they went
    EXPECT_EQ(contentsOf(victim), victimBefore);  // and nothing of the victim's is
    if (c.plantsADirectory) {
      // A planted directory must stay empty, which shows the run wrote nothing through the new
      // name.
      EXPECT_TRUE(contentsOf(blocks()).empty());
    }
  }
}

// Builds with `args` in a child process set up as the program's entry sets
// itself up, which sends itself `signal` as the third file of the chain is
// created; returns the child's wait status. The files go in under named
// temporaries, so that the one being written is on the disk too.
int buildSignalledMidway(const std::vector<std::string>& args, int signal) {
  // The parent waits and returns the raw status. The child exits 3 on success or 4 on failure only
  // if the signal did not end it, so a caller that expects death by signal sees those codes as an
  // exit.
  const pid_t child = ::fork();
  if (child == 0) {
    // As a shell starts a program: the signal in its default state, not held back.
    std::signal(signal, SIG_DFL);
    // A parent test process may have blocked the signal; unblocking it makes the child start as a
    // shell-launched program would.
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    const rlimit noCoreFile{0, 0};  // SIGQUIT and SIGXCPU would leave one
    ::setrlimit(RLIMIT_CORE, &noCoreFile);
    // Sets up signal handling as the program's entry does, after the default disposition was
    // restored above.
    prepareProcessSignals();
    int created = 0;
    // Named temporaries put the file being written on disk under a name, so cleanup must remove it
    // too.
    const BuilderSeams seams{.fileSystem = {.namedTemporaries = true, .afterTemporaryCreated = [&] {
      if (++created == 3) ::kill(::getpid(), signal);
    }}};
    testing::CapturedConsole captured;
    // _exit skips the atexit handlers and static destructors the forked child copied from the test
    // process.
    _exit(runNftChainBuilder(args, captured.console(), seams) == 0 ? 3 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// For each signal, the process must still die of it, and both directories the run created must be
// gone. A rerun into the same path must then succeed, showing nothing was left to block it.
TEST_F(ChainBuilderTest, EverySignalThatEndsABuildLeavesNothingBehindAndARerunBuilds) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // Two levels of new directories, which must go as well.
  std::vector<std::string> args = {"nft_chain_builder", "-o", original, "-b", dir_.path("new/chain")};
  args.insert(args.end(), paths.begin(), paths.end());

  std::vector<std::pair<std::string, int>> signals = {
      {"SIGINT", SIGINT},     {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},       {"SIGPIPE", SIGPIPE},
      {"SIGQUIT", SIGQUIT},   {"SIGUSR1", SIGUSR1}, {"SIGUSR2", SIGUSR2},     {"SIGALRM", SIGALRM},
      {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF}, {"SIGXCPU", SIGXCPU},   {"SIGIO", SIGIO},
      {"SIGPWR", SIGPWR},     {"SIGSTKFLT", SIGSTKFLT},
  };
  // The real-time signals all take one way; a few stand for them, low ones,
  // since an emulator such as qemu-user keeps the highest for itself.
  for (const int offset : {0, 1, 8}) {
    // SIGRTMIN is not a compile-time constant, so these entries are built at run time.
    signals.emplace_back("SIGRTMIN+" + std::to_string(offset), SIGRTMIN + offset);
  }
  for (const auto& [name, signal] : signals) {
    SCOPED_TRACE(name);
    const int status = buildSignalledMidway(args, signal);
    // Prints the exit code when the child exited instead, where 3 means the build went on to
    // succeed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);  // the signal still ends the process
    EXPECT_FALSE(std::filesystem::exists(dir_.path("new")));

    // Drops args[0], since build() prepends its own.
    std::vector<std::string> rerun(args.begin() + 1, args.end());
    const auto built = build(rerun);
    ASSERT_EQ(built.status, 0) << built.err;
    // Clears the chain so that the next signal starts again with neither directory present.
    std::filesystem::remove_all(dir_.path("new"));
  }
}

TEST_F(ChainBuilderTest, AnImageWrittenToInPlaceWhileTheChainIsBuiltFailsItAndLeavesNothing) {
  // Large enough to be mapped, whose pages show what is written meanwhile:
  // the block would take the changed bytes, unlike its digests and the
  // manifest, and the chain would not restore.
  auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  // Pads img5.jpg with 3 << 20 = 3,145,728 zero bytes, so the file is large enough to be mapped
  // rather than read.
  const std::string planned = testing::fixture("img5.jpg") + std::string(3 << 20, '\0');
  paths[5] = dir_.write("large5.jpg", planned);
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  for (const int when : {1, 6}) {  // as block 0 is written, and as the block of the image itself is
    SCOPED_TRACE("at file " + std::to_string(when));
    // Restores the planned bytes before each case, since the previous case wrote "changed" into
    // them.
    dir_.write("large5.jpg", planned);
    int created = 0;
    const BuilderSeams change{.fileSystem = {.afterTemporaryCreated = [&] {
      if (++created != when) return;
      const int fd = ::open(paths[5].c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      // Writes seven bytes at 2 << 20 = 2,097,152, inside the padding, through an ordinary file
      // descriptor, which the builder's mapping of the file shows.
      EXPECT_EQ(::pwrite(fd, "changed", 7, 2 << 20), 7);
      ::close(fd);
    }}};
    const auto result = buildChain(original, paths, {}, change);
    EXPECT_EQ(result.status, 1);
    // The change is found and named, and the block directory the run made is removed.
    EXPECT_EQ(result.err, "nft_chain_builder: " + paths[5] + ": changed while the chain was being built\n");
    EXPECT_FALSE(std::filesystem::exists(blocks()));
  }
}

TEST_F(ChainBuilderTest, AnImageChangedForItsDescriptionSearchAndChangedBackFailsTheBuildAndLeavesNothing) {
  // Large enough to be mapped, so that the search reads the file's own
  // pages. Someone shows the search another description, then puts the
  // file back before its digests are taken: the key chain would take the
  // description shown and the block (or the restore, for the original)
  // the bytes put back, and the chain would not restore.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string padding(3 << 20, '\0');
  // Six is one past the last chain position; it marks a case whose target is the original.
  constexpr std::size_t kOriginal = 6;
  struct Case {
    std::string fixture;
    std::string description;  // as the fixture holds it
    std::string shown;        // what the search is shown instead
    std::size_t position;     // or kOriginal
  };
  const Case cases[] = {
      {"original.jpg", "00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", kOriginal},
      {"img2.jpg", "FEDCBA98765432100123456789ABCDEF", "0123456789ABCDEFFEDCBA9876543210", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::filesystem::remove_all(blocks());
    const std::string planned = testing::fixture(c.fixture) + padding;
    // Finds the description in the fixture's bytes. The target holds `shown` at that offset until
    // the hook writes the real description back.
    const std::size_t at = planned.find(c.description);
    ASSERT_NE(at, std::string::npos);
    const std::string target =
        dir_.write("large_" + c.fixture, std::string(planned).replace(at, c.description.size(), c.shown));
    // The hook runs after each description search with the path searched, and acts only on the
    // target.
    const BuilderSeams putBack{.afterDescriptionSearch = [&](const std::string& searched) {
      if (searched != target) return;
      const int fd = ::open(target.c_str(), O_WRONLY);  // in place, as the mapping shows it
      ASSERT_GE(fd, 0);
      EXPECT_EQ(::pwrite(fd, c.description.data(), c.description.size(), static_cast<off_t>(at)),
                static_cast<ssize_t>(c.description.size()));
      ::close(fd);
    }};
    auto chain = paths;
    std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
    (c.position == kOriginal ? original : chain[c.position]) = target;
    const auto result = buildChain(original, chain, {}, putBack);

    // The file ends with its real description, yet the build fails, because the bytes the search
    // read were not the bytes put back.
    EXPECT_EQ(testing::readFile(target), planned);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "nft_chain_builder: " + target + ": changed while the chain was being built\n");
    EXPECT_FALSE(std::filesystem::exists(blocks()));
  }
}

TEST_F(ChainBuilderTest, MappedImagesAreProvedWithoutLeavingAnythingButTheChain) {
  // Large enough to be mapped: the descriptions of the original and images
  // 1 to 4 are found again in private copies, which have no name, or where
  // the file system cannot make unnamed files, a random one that must go.
  const std::string padding(3 << 20, '\0');
  const char* const fixtures[] = {"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"};
  std::vector<std::string> paths;
  for (const char* name : fixtures) {
    paths.push_back(dir_.write(std::string("large_") + name, testing::fixture(name) + padding));
  }
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg") + padding);
  // Runs once with unnamed temporaries and once with named ones, which must leave no file behind.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    std::filesystem::remove_all(blocks());
    std::filesystem::remove_all(out());
    const auto built = buildChain(original, paths, {}, {.fileSystem = {.namedTemporaries = named}});
    ASSERT_EQ(built.status, 0) << built.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : contentsOf(blocks())) names.push_back(name);
    // Thirteen names: six blocks, six recovery files and the manifest, with no temporary among
    // them.
    EXPECT_EQ(names, (std::vector<std::string>{"block_0_genesis.jpg", "block_1_encrypted.bin",
                                               "block_2_encrypted.bin", "block_3_encrypted.bin",
                                               "block_4_encrypted.bin", "block_5_encrypted.bin",
                                               "recovery.par2", "recovery.vol00+1.par2", "recovery.vol01+2.par2",
                                               "recovery.vol03+4.par2", "recovery.vol07+8.par2",
                                               "recovery.vol15+3.par2", "restored_images.sha256"}));
    expectRestoresByteForByte(original, paths);
  }
}

TEST_F(ChainBuilderTest, DotDotInTheBlockDirectoryTakesAwayTheElementBeforeItALinkToo) {
  // By its text, LINK/../chain is chain beside LINK; the system would take
  // it to chain beside where LINK points. Each side holds something else,
  // so that which one was checked and which was written shows.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("plain.png", testing::fixture("nodesc.png"));
  std::filesystem::create_directories(dir_.path("far/inner"));
  ASSERT_EQ(::symlink(dir_.path("far/inner").c_str(), dir_.path("link").c_str()), 0);
  // `given` is the text passed. `meant` is where the text leads once ".." removes "link".
  // `followed` is where the system would lead through the link.
  const std::string given = dir_.path("link/../chain");
  const std::string meant = dir_.path("chain");
  const std::string followed = dir_.path("far/chain");
  struct Case {
    const char* what;
    const char* holdingBlocks;  // the side that holds another chain's block
    int status;
  };
  // Another chain's block on the text's side must refuse the build. On the followed side it must
  // be ignored, and the build goes into the meant directory.
  const Case cases[] = {
      {"another chain where the text leads", "chain", 1},
      {"another chain where the link leads", "far/chain", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are recreated empty for each case.
    for (const std::string& side : {meant, followed}) {
      std::filesystem::remove_all(side);
      std::filesystem::create_directory(side);
    }
    // Removes the previous case's described copy, which would otherwise refuse this --describe
    // build.
    std::filesystem::remove(meant + "_original.png");
    dir_.write(std::string(c.holdingBlocks) + "/block_1_encrypted.bin", "another chain's");
    const auto meantBefore = contentsOf(meant);
    const auto followedBefore = contentsOf(followed);

    const auto result = build({"--describe", "-o", original, "-b", given, paths[0], paths[1], paths[2], paths[3],
                               paths[4], paths[5]});
    EXPECT_EQ(result.status, c.status) << result.err;
    // In both cases the followed side keeps its contents and gets no described copy.
    EXPECT_EQ(contentsOf(followed), followedBefore);
    EXPECT_FALSE(testing::fileExists(followed + "_original.png"));
    if (c.status != 0) {
      EXPECT_EQ(result.err, "nft_chain_builder: " + given +
                                ": already holds block files (block_1_encrypted.bin); choose an empty directory\n");
      EXPECT_EQ(contentsOf(meant), meantBefore);
      continue;
    }
    EXPECT_TRUE(testing::fileExists(meant + "/block_5_encrypted.bin"));
    EXPECT_TRUE(testing::fileExists(meant + "_original.png"));
  }
}

// Calls planChain and writeChain directly. The plan is made while the directory is empty, then a
// block file appears. writeChain must look again and refuse, leaving only the planted file and
// printing nothing.
TEST_F(ChainBuilderTest, TheWriterRefusesADirectoryThatGotBlockFilesAfterThePlanLookedAtIt) {
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const ChainRequest request{.original = dir_.write("original.jpg", testing::fixture("original.jpg")),
                             .blockDir = blocks(),
                             .images = paths};
  std::filesystem::create_directory(blocks());
  const auto plan = planChain(request);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  dir_.write("blocks/block_0_genesis.png", "another chain's");

  testing::CapturedConsole captured;
  const auto written = writeChain(*plan, request, captured.console());
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), blocks() + ": already holds block files (block_0_genesis.png); choose an empty directory");
  EXPECT_EQ(contentsOf(blocks()), (std::map<std::string, std::string>{{"block_0_genesis.png", "another chain's"}}));
  EXPECT_EQ(captured.out(), "");
}

// The hook runs right after the builder makes the block directory. The run must notice that the
// directory it now finds is not the one it made.
TEST_F(ChainBuilderTest, ABlockDirectoryReplacedAsItIsMadeFailsTheRunAndGetsNothing) {
  // Someone who may write where it is made puts a directory open to all
  // in its place before the builder opens it.
  const auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  const BuilderSeams replace{.fileSystem = {.afterDirectoryMade = [&] {
    ASSERT_EQ(::rmdir(blocks().c_str()), 0);
    // mkdir's mode is cut by the umask while chmod's is not, so chmod makes the new directory open
    // to all.
    ASSERT_EQ(::mkdir(blocks().c_str(), 0700), 0);
    ASSERT_EQ(::chmod(blocks().c_str(), 0777), 0);
  }}};
  const auto result = buildChain(original, paths, {}, replace);

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "nft_chain_builder: mkdir " + blocks() + ": replaced by someone else as it was made\n");
  // Nothing is written into the replacement, and its 0777 mode is left as it was.
  EXPECT_TRUE(contentsOf(blocks()).empty());
  struct stat status{};
  ASSERT_EQ(::stat(blocks().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0777u);
}

TEST_F(ChainBuilderTest, TheDescribedOriginalIsReadableByTheUserAloneAndTheChainByAll) {
  const auto paths = images({"genesis.jpg", "nodesc.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("plain.png", testing::fixture("nodesc.png"));
  ASSERT_EQ(::chmod(original.c_str(), 0644), 0);
  const std::string chain = dir_.path("new/chain");
  // The umask is fixed at 022 for the build and put back right after, before any assertion can
  // return early.
  const mode_t previous = ::umask(022);
  const auto built = build({"--describe", "-o", original, "-b", chain, paths[0], paths[1], paths[2], paths[3],
                            paths[4], paths[5]});
  ::umask(previous);
  ASSERT_EQ(built.status, 0) << built.err;

  const std::string copy = dir_.path("new/chain_original.png");
  // Output starts by naming the copy and its description.
  EXPECT_TRUE(built.out.starts_with("Described original written to: " + copy + " (description ")) << built.out;
  EXPECT_NE(built.out.find(", readable by you alone: it is the chain's first key)\n"), std::string::npos) << built.out;
  // The copy is 0600 although the original is 0644. Directories and chain files follow the umask,
  // giving 0755 and 0644.
  const std::pair<std::string, mode_t> expected[] = {
      {copy, 0600},
      {dir_.path("new"), 0755},
      {chain, 0755},
      {chain + "/block_0_genesis.jpg", 0644},
      {chain + "/block_3_encrypted.bin", 0644},
      {chain + "/restored_images.sha256", 0644},
  };
  for (const auto& [path, mode] : expected) {
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    EXPECT_EQ(status.st_mode & 07777, mode) << path;
  }
}

TEST_F(ChainBuilderTest, NoBlockIsMoreReadableThanTheImageItWasMadeFrom) {
  // Images 0 and 3 come from the source under test; a block made from them
  // gets no bit that source lacks, unless it is the user's own file at the
  // name given, so that a link someone else planted never publishes what
  // they could not read.
  enum class Via { kItsName, kOthersLink, kOthersDirectoryLink };
  struct Case {
    std::string what;
    mode_t bits;
    Via via;
    mode_t expected;  // of blocks 0 and 3, with the umask at 022
  };
  const Case cases[] = {
      {"own private file", 0600, Via::kItsName, 0644},
      {"own private file through another user's link", 0600, Via::kOthersLink, 0600},
      {"own file readable by all through another user's link", 0644, Via::kOthersLink, 0600},
      {"own file in a directory reached through another user's link", 0644, Via::kOthersDirectoryLink, 0600},
  };
  const mode_t previous = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only root can give a link to another user, so the link cases are skipped for everyone else.
    if (c.via != Via::kItsName && ::geteuid() != 0) continue;  // only root can give a link away
    std::filesystem::remove_all(blocks());
    std::filesystem::remove_all(dir_.path("links"));
    // The images are copied afresh each case, since the previous case changed their modes.
    auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
    const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
    for (const std::size_t position : {0, 3}) {
      ASSERT_EQ(::chmod(paths[position].c_str(), c.bits), 0);
      if (c.via == Via::kItsName) continue;
      const std::filesystem::path image(paths[position]);
      const bool toFile = c.via == Via::kOthersLink;
      const std::string link = dir_.path("links/" + std::to_string(position));
      std::filesystem::create_directories(dir_.path("links"));
      // kOthersLink links the image itself. kOthersDirectoryLink links its directory, and the path
      // then runs through the link.
      std::filesystem::create_symlink(toFile ? image : image.parent_path(), link);
      // lchown gives the link itself, not its target, to uid and gid 65534.
      ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
      paths[position] = toFile ? link : link + "/" + image.filename().string();
    }
    const auto built = buildChain(original, paths);
    ASSERT_EQ(built.status, 0) << built.err;
    const std::pair<std::string, mode_t> expected[] = {
        {blocks() + "/block_0_genesis.jpg", c.expected},
        {blocks() + "/block_3_encrypted.bin", c.expected},
        {blocks() + "/block_1_encrypted.bin", 0644},
    };
    for (const auto& [path, mode] : expected) {
      struct stat status{};
      ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
      EXPECT_EQ(status.st_mode & 07777, mode) << path;
    }
  }
  ::umask(previous);
}

TEST_F(ChainBuilderTest, AKeyReplacesACaptionInTheChainsCopyOnlyWhenAskedTo) {
  const auto paths = images({"genesis.jpg", "img1.png", "xmp/caption.jpg", "img3.gif", "img4.png", "img5.jpg"});
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // Without --replace-captions, a caption in the XMP description stops --describe, and the refusal
  // offers EXIF as the place for the key.
  const auto refused = buildChain(original, paths, {"--describe"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("nft_chain_builder: " + paths[2] + ": its XMP description holds the caption "
                                      "\"Harbour at dusk\", which --describe would replace with the key in the "
                                      "chain's copy; keep it and give the image its key as EXIF with"))
      << refused.err;

  // With --replace-captions the restored image holds one packet with the key, the caption is gone,
  // and the user's file still has it.
  const auto built = buildChain(original, paths, {"--describe", "--replace-captions"});
  ASSERT_EQ(built.status, 0) << built.err;
  const auto run = extract(original);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string image = restored(2);
  EXPECT_EQ(image.find("Harbour at dusk"), std::string::npos);
  EXPECT_EQ(packetCount(image), 1u);
  EXPECT_EQ(testing::readFile(paths[2]), testing::fixture("xmp/caption.jpg"));  // the user's file keeps it

  // The builder's own suggestion: the caption stays, and the key goes into EXIF beside it.
  std::filesystem::remove_all(blocks());
  std::filesystem::remove_all(out());
  // caption_exif.jpg holds the caption with a key in EXIF beside it. Built without --describe, it
  // restores byte for byte.
  const auto kept = images({"genesis.jpg", "img1.png", "xmp/caption_exif.jpg", "img3.gif", "img4.png", "img5.jpg"});
  ASSERT_EQ(buildChain(original, kept).status, 0);
  ASSERT_EQ(extract(original).status, 0);
  EXPECT_EQ(restored(2), testing::fixture("xmp/caption_exif.jpg"));
}

// The messages of UnreadDigitsTest's fixtures, as a build prints them;
// ExiftoolAdviceTest checks each command on its fixture's advised copy.
TEST_F(ChainBuilderTest, PointsToAKeyInAFieldTheSearchDoesNotReadAndGivesNoSecondKeyUnlessTold) {
  const auto good = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  // The opening shared by refusals that found 32 digits in a field the search does not read.
  const std::string nothing = "it has no description of 32 hex digits in its XMP, its EXIF ImageDescription or a "
                              "PNG Description text, but 32 hex digits stand in ";
  const std::string copy = ", which the search does not read; copy them where it does with ";
  const std::string anyway = ", or add --new-key-despite-digits to let --describe give the original a new key all "
                             "the same";
  struct Case {
    const char* fixture;  // the original, from tests/data/unread
    std::vector<std::string> options;
    std::string message;  // after "PATH: "; PATH stands for the path; empty: it builds
  };
  const Case cases[] = {
      // [File]          Comment                         : b63ffd516408177819072df56cd1297d
      {"jhead_comment.jpg", {},
       nothing + "its JPEG comment (a COM segment)" + copy + "`exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      {"jhead_comment.jpg", {"--describe"},
       nothing + "its JPEG comment (a COM segment)" + copy + "`exiftool '-XMP-dc:Description<File:Comment' PATH`" +
           anyway},
      {"jhead_comment.jpg", {"--describe", "--new-key-despite-digits"}, ""},
      // [PNG]           Title-fr                        : f94a163d7dde7a044201847c493a8cc3
      {"french_title.png", {"--describe", "--replace-captions"},
       nothing + "its PNG iTXt chunk 'Title'" + copy + "`exiftool '-XMP-dc:Description<PNG:Title-fr' PATH`" + anyway},
      // [XMP-dc]        Description-fr                  : 779cdbe53fa7938e48310ac4db0bdb22
      {"description_fr.webp", {"--describe"},
       nothing + "the 'fr' entry of its XMP description" + copy +
           "`exiftool '-XMP-dc:Description<XMP-dc:Description-fr' PATH`" + anyway},
      {"description_fr.webp", {"--describe", "--new-key-despite-digits"}, ""},
      // [File]          Comment                         : 2ee90cd25f7571388969302cb948610a
      // (--describe does not write GIF images, so the option would not help)
      {"gifsicle_comment.gif", {"--describe"},
       nothing + "its GIF comment" + copy + "`exiftool '-XMP-dc:Description<File:Comment' PATH`"},
      // [ExifIFD]       UserComment                     : 05aaa46612e60d77ab2e77614b828b36
      // (and a caption in ImageMagick's WebP chunk 'XMP\0', which exiftool does not show)
      {"magick_caption_user_comment.webp", {},
       "its XMP description holds \"Harbour at dusk\", which is not 32 hex digits, but 32 hex digits stand in its "
       "EXIF UserComment" + copy + "`exiftool '-EXIF:ImageDescription<EXIF:UserComment' PATH` (not as XMP: its XMP "
       "description stands in a WebP chunk 'XMP\\0', which exiftool does not read, and the search would find it "
       "first)"},
      // (no XMP that exiftool shows: a caption in ImageMagick's WebP chunk 'XMP\0')
      {"magick_caption.webp", {},
       "its XMP description holds \"Harbour at dusk\", which is not 32 hex digits; give the original a description "
       "with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH` (not as XMP: its XMP description stands in a "
       "WebP chunk 'XMP\\0', which exiftool does not read, and the search would find it first)"},
      {"magick_caption.webp", {"--describe"},
       "an XMP description that holds \"Harbour at dusk\", in a WebP chunk 'XMP\\0', which exiftool does not "
       "read, stands before the one --describe would add, so the search would find it first; give the original its "
       "key as EXIF with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH`"},
      // (an XMP rating only, in ImageMagick's WebP chunk 'XMP\0': --describe adds its own packet)
      {"magick_rating.webp", {"--describe"}, ""},
      // [ExifTool]      Warning                         : [minor] Empty XMP  (GraphicsMagick's raw profile)
      {"gm_caption.png", {"--describe"},
       "its XMP is a GraphicsMagick raw profile, whose length line exiftool misreads, as hex digits in a PNG zTXt "
       "chunk 'Raw profile type xmp', which --describe does not edit and exiftool would spoil; give the original "
       "its key as EXIF with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH` instead"},
      {"gm_rating.png", {"--describe"},
       "its XMP is a GraphicsMagick raw profile, whose length line exiftool misreads, as hex digits in a PNG zTXt "
       "chunk 'Raw profile type xmp', which --describe does not edit and exiftool would spoil; give the original "
       "its key as EXIF with `exiftool -EXIF:ImageDescription=<32 hex digits> PATH` instead"},
      // [IFD0]          ImageDescription                : 87fd02eeb9a492505855c6824f92b947  (as advised)
      {"gm_caption_advised.png", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + (c.options.empty() ? "" : " " + c.options.back()));
    std::filesystem::remove_all(blocks());
    // Removes a described copy under every extension these cases may produce, since a leftover
    // copy would refuse the next --describe build.
    for (const char* ext : {".jpg", ".png", ".webp", ".gif"}) std::filesystem::remove(blocks() + "_original" + ext);
    const std::string original = dir_.write("original", testing::fixture("unread/" + std::string(c.fixture)));
    const auto result = buildChain(original, good, c.options);
    // An empty message means the build must succeed and restore. With options, the restore uses
    // the described copy, whose extension comes from the original's bytes.
    if (c.message.empty()) {
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string described = c.options.empty() ? original : blocks() + "_original" +
                                                                    std::string(detectFileType(testing::readFile(original)));
      EXPECT_EQ(extract(described).status, 0);
      continue;
    }
    EXPECT_EQ(result.status, 1);
    // The expected stderr is the message with each PATH replaced by the original's path.
    std::string expected = "nft_chain_builder: PATH: " + c.message + "\n";
    for (std::size_t at = expected.find("PATH"); at != std::string::npos; at = expected.find("PATH", at)) {
      expected.replace(at, 4, original);
    }
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(testing::fileExists(blocks()));
  }
}

TEST_F(ChainBuilderTest, AKeyInAFieldTheSearchDoesNotReadStopsDescribingAChainImageToo) {
  auto paths = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
  // [IFD0]          XPTitle                         : 9b075cfbe08f048d687a672e666503a1
  paths[3] = dir_.write("title.jpg", testing::fixture("unread/xptitle.jpg"));
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // A chain image under --describe gets the same refusal as an original, with "the image" in place
  // of "the original".
  const auto refused = buildChain(original, paths, {"--describe"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "nft_chain_builder: " + paths[3] + ": it has no description of 32 hex digits in its XMP, "
                         "its EXIF ImageDescription or a PNG Description text, but 32 hex digits stand in its EXIF "
                         "XPTitle, which the search does not read; copy them where it does with `exiftool "
                         "'-XMP-dc:Description<EXIF:XPTitle' " + paths[3] + "`, or add --new-key-despite-digits to "
                         "let --describe give the image a new key all the same\n");
  // Told so, it gives the image a new key, which the restore carries.
  const auto built = buildChain(original, paths, {"--describe", "--new-key-despite-digits"});
  ASSERT_EQ(built.status, 0) << built.err;
  ASSERT_EQ(extract(original).status, 0);
  const auto found = extractDescriptionFromMetadata(restored(3));
  ASSERT_TRUE(found.has_value());
  // With --new-key-despite-digits the image gets a freshly made key, not the digits that stood in
  // the unread field.
  EXPECT_NE(*found, "9b075cfbe08f048d687a672e666503a1");
}

}  // namespace
}  // namespace nft

namespace nft {
namespace {

// Runs par2 against the chain's recovery data, and skips each test when the program cannot be
// found. SetUp prepares the six images and the original every test uses.
class ChainBuilderRecoveryTest : public ChainBuilderTest {
 protected:
  void SetUp() override {
    par2_ = testing::par2Program();
    if (par2_.empty()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh installs it)";
    paths_ = images({"genesis.jpg", "img1.png", "img2.jpg", "img3.gif", "img4.png", "img5.jpg"});
    original_ = dir_.write("original.jpg", testing::fixture("original.jpg"));
  }

  testing::ProgramResult par2(const std::string& command, const std::string& blockDir) const {
    // Runs par2 quietly on the directory's recovery.par2, with "par2" as its argv[0].
    return testing::runProgram(par2_, {"par2", command, "-q", blockDir + "/recovery.par2"});
  }

  std::string par2_;
  std::vector<std::string> paths_;
  std::string original_;
};

TEST_F(ChainBuilderRecoveryTest, Par2FindsAFreshChainCorrectAndRebuildsABlockLost) {
  const auto built = buildChain(original_, paths_);
  ASSERT_EQ(built.status, 0) << built.err;
  const auto verified = par2("verify", blocks());
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;

  const std::string block = blocks() + "/block_2_encrypted.bin";
  const std::string before = testing::readFile(block);
  // Deletes block 2 and rebuilds it from the recovery data, then checks its bytes and a full
  // restore.
  std::filesystem::remove(block);
  const auto repaired = par2("repair", blocks());
  EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
  EXPECT_EQ(testing::readFile(block), before);
  expectRestoresByteForByte(original_, paths_);
}

TEST_F(ChainBuilderRecoveryTest, TwoBuildsOfTheSameImagesWriteTheSameRecoveryData) {
  const auto first = buildChain(original_, paths_);
  ASSERT_EQ(first.status, 0) << first.err;
  const auto firstFiles = contentsOf(blocks());
  // Moves the first chain aside so the second build gets a fresh directory under the same path.
  // The contents compared include the recovery files.
  std::filesystem::rename(blocks(), dir_.path("first"));
  const auto second = buildChain(original_, paths_);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(contentsOf(blocks()), firstFiles);
  EXPECT_TRUE(firstFiles.contains("recovery.par2"));
}

TEST_F(ChainBuilderRecoveryTest, NoneWritesNoRecoveryDataAndAShareSaysWhatItCannotRebuild) {
  // With none, no file named "recovery…" is written and the output never mentions par2.
  const auto none = buildChain(original_, paths_, {"--recovery", "none"});
  ASSERT_EQ(none.status, 0) << none.err;
  for (const auto& [name, bytes] : contentsOf(blocks())) EXPECT_FALSE(name.starts_with("recovery")) << name;
  EXPECT_EQ(none.out.find("par2"), std::string::npos) << none.out;

  std::filesystem::remove_all(blocks());
  const auto small = buildChain(original_, paths_, {"--recovery", "5%"});
  ASSERT_EQ(small.status, 0) << small.err;
  // 5% of the 9169 bytes, in slices of 204: three slices, too few for the blocks of more.
  EXPECT_NE(small.out.find("\nIt can rebuild any one of block_0_genesis.jpg, block_4_encrypted.bin, "
                           "block_5_encrypted.bin, restored_images.sha256 lost or damaged; only damaged parts of "
                           "block_1_encrypted.bin, block_2_encrypted.bin, block_3_encrypted.bin\n"),
            std::string::npos)
      << small.out;
  // The smaller recovery set still verifies against a fresh chain.
  const auto verified = par2("verify", blocks());
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
}

TEST_F(ChainBuilderRecoveryTest, AShareOtherThanAWholePercentFromOneToAHundredIsAUsageError) {
  // "5" lacks its percent sign, "0%" and "101%" fall outside 1 to 100, and the others are not
  // numbers. Each is a usage error with status 2, and nothing is created.
  for (const char* amount : {"0%", "101%", "abc", "5", "-1%"}) {
    SCOPED_TRACE(amount);
    const auto result = buildChain(original_, paths_, {"--recovery", amount});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "nft_chain_builder: --recovery takes none or N% with N a whole number from 1 to 100, not " +
                              std::string(amount) + "\nTry 'nft_chain_builder --help' for more information.\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::filesystem::exists(blocks()));
  }
}

}  // namespace
}  // namespace nft
