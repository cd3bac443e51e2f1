/*
 * Runs the extractor's command-line driver and checks its exit status, standard output and
 * standard error for each way of calling it. Help exits 0 with kHelp, a parse error prints one
 * line plus kListing to standard error and exits 2, and a missing input exits 1 with a fatal
 * message. The cases also fix the order of the input checks, which of a short and a long option
 * wins, the header printed before loading, and that -v adds only a cause line. One case starts the
 * built binary instead.
 */
#include "nft_extractor.h"

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

using testing::TempDir;

// The listing after a parse error: each flag under its own name, sorted, short and long spellings
// as separate entries, defaults quoted.
constexpr std::string_view kListing =
    "Usage of ./nft_extractor:\n"
    "  -b string\n    \tDirectory containing blockchain files (short)\n"
    "  -blockchain string\n    \tDirectory containing blockchain files\n"
    "  -e string\n    \tOutput directory for decrypted images (short) (default \"extracted_images\")\n"
    "  -h\tShow help (short)\n"
    "  -help\n    \tShow help\n"
    "  -o string\n    \tPath to original image file with EXIF description (short)\n"
    "  -original string\n    \tPath to original image file with EXIF description\n"
    "  -output string\n    \tOutput directory for decrypted images (default \"extracted_images\")\n"
    "  -v\tEnable verbose output (short)\n"
    "  -verbose\n    \tEnable verbose output\n";

// What -h or --help prints to standard output; the version test checks it gains no line.
constexpr std::string_view kHelp =
    "NFT Blockchain Image Extractor\n"
    "Extracts and decrypts images from Quessary's blockchain NFT collection\n"
    "\n"
    "Usage:\n"
    "  ./nft_extractor [options]\n"
    "\n"
    "Options:\n"
    "  -o, --original <file>    Path to original image file with EXIF description\n"
    "  -b, --blockchain <dir>   Directory containing blockchain files\n"
    "  -e, --output <dir>       Output directory for extracted images (default: extracted_images)\n"
    "  -v, --verbose            Enable verbose output\n"
    "  -h, --help              Show this help message\n"
    "\n"
    "Example:\n"
    "  ./nft_extractor -o brindlecove-01.jpg -b nft_blockchain -e decrypted_output\n";

// Every test but the binary one goes through this helper; that one calls runProgram on the built
// executable.
testing::ProgramResult run(const std::vector<std::string>& args) {
  return testing::runExtractorInProcess(args);
}

using testing::fatalMessage;

// Help is answered before any input is checked, so a nonexistent -o path or an empty -b= still
// gives status 0, and -help=true counts as asking for it.
TEST(DriverTest, HelpWinsOverEverythingButCommandLineErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"-h", "-o", "/no/such/file"}, {"-help=true", "-b="}}) {
    const testing::ProgramResult result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kHelp);
    EXPECT_EQ(result.err, "");
  }
}

// Each bad argument gives status 2, empty standard output, and the error line then the full
// listing; help given first does not save -h -x, and --x=5 is read as -x.
TEST(DriverTest, CommandLineErrorsPrintTheListingWithStatusTwo) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-h", "-x"}, "flag provided but not defined: -x"},
      {{"--x=5"}, "flag provided but not defined: -x"},
      {{"-o"}, "flag needs an argument: -o"},
      {{"---o", "a"}, "bad flag syntax: ---o"},
      {{"-v=maybe"}, "invalid boolean value \"maybe\" for -v: parse error"},
  };
  for (const auto& [args, line] : cases) {
    const testing::ProgramResult result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, line + "\n" + std::string(kListing));
  }
}

// --version is honoured only as the sole argument; then it prints the name and NFT_VERSION and
// exits 0.
TEST(DriverTest, VersionAloneIsTheOneArgumentBeyondTheOptionTable) {
  const testing::ProgramResult version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nft_extractor " NFT_VERSION "\n");
  EXPECT_EQ(version.err, "");
  // Anywhere else, and in any other spelling, it is an option the table does not have.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version=true"}, {"--version", "-h"}, {"-h", "--version"}, {"--version", "x"},
           {"-o", "a.jpg", "--version"}}) {
    const testing::ProgramResult result = run(args);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "flag provided but not defined: -version\n" + std::string(kListing)) << args[0];
  }
  // The help text gains no line.
  EXPECT_EQ(run({"-h"}).out, kHelp);
}

// Each case exits 1 with empty standard output, and the checks run as: -o given, -b given, -o
// exists, -b exists, so only the first unmet one is reported.
TEST(DriverTest, InputChecksComeInOrder) {
  TempDir dir;
  const std::string image = dir.write("original.jpg", "not an image");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "Original image file is required. Use -o or --original"},
      {{"-b", "/nowhere"}, "Original image file is required. Use -o or --original"},
      {{"-o", "/nowhere/x.jpg"}, "Blockchain directory is required. Use -b or --blockchain"},
      {{"-o", "/nowhere/x.jpg", "-b", "/nowhere"}, "Original image file does not exist: /nowhere/x.jpg"},
      {{"-o", image, "-b", "/nowhere"}, "Blockchain directory does not exist: /nowhere"},
      // -help=false leaves the run going.
      {{"-help=false", "-o", "x"}, "Blockchain directory is required. Use -b or --blockchain"},
      // The long option wins when both are given.
      {{"-original", "a.jpg", "-o", "b.jpg", "-b", "."}, "Original image file does not exist: a.jpg"},
      {{"-o", "b.jpg", "-b", "."}, "Original image file does not exist: b.jpg"},
      {{"-o", image, "-blockchain", "/long", "-b", "/short"}, "Blockchain directory does not exist: /long"},
      // A switch stops the parsing: the rest is ignored.
      {{"-v", "false", "-o", image}, "Original image file is required. Use -o or --original"},
  };
  for (const auto& [args, message] : cases) {
    const testing::ProgramResult result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(fatalMessage(result.err), message);
  }
}

// Only an absent path counts as not existing; a path through a regular file passes the existence
// check and fails later in loading with the invalid-image message.
TEST(DriverTest, OnlyAMissingPathCountsAsNotExisting) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  // A path through a regular file fails with ENOTDIR: left for the stage.
  const testing::ProgramResult result = run({"-o", file + "/below", "-b", dir.path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Loading original image...\n"), std::string::npos);
  EXPECT_EQ(fatalMessage(result.err),
            "NFTs cannot be extracted from the blockchain. Invalid original image");
}

// The output directory defaults to extracted_images, -output wins over -e unless it equals that
// default, and -e= gives an empty name; each run then fails on an image without a description.
TEST(DriverTest, HeaderShowsMergedOptions) {
  TempDir dir;
  const std::string image = dir.write("original.jpg", "no description here");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "extracted_images"},
      {{"-e", "out"}, "out"},
      {{"-output", "x", "-e", "out"}, "x"},
      {{"-output", "extracted_images", "-e", "out"}, "out"},
      {{"-e="}, ""},
  };
  for (const auto& [extra, outputDir] : cases) {
    std::vector<std::string> args = {"-o", image, "-b", dir.path()};
    args.insert(args.end(), extra.begin(), extra.end());
    const testing::ProgramResult result = run(args);
    EXPECT_EQ(result.status, 1);
    // Standard output must be exactly the header, a blank line and the loading line, with nothing
    // after.
    EXPECT_EQ(result.out, "NFT Blockchain Extractor\n"
                          "========================\n"
                          "Original image: " + image + "\n"
                          "Blockchain files: " + dir.path() + "\n"
                          "Output directory: " + outputDir + "\n"
                          "\n"
                          "Loading original image...\n");
    EXPECT_EQ(fatalMessage(result.err),
              "NFTs cannot be extracted from the blockchain. Invalid original image");
  }
}

// The real executable gets argv[0] nft_extractor, so its listing begins with that name rather than
// ./nft_extractor, and standard output stays empty.
TEST(DriverTest, BinaryKeepsStandardOutputEmptyOnUsageErrors) {
  const auto result = testing::runProgram(NFT_EXTRACTOR_BINARY, {"nft_extractor", "-x"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("flag provided but not defined: -x\nUsage of nft_extractor:\n"));
}

// For each failure, a run with -v must give the same status, the same standard output and the same
// fatal message, with one line "nft_extractor: <cause>" placed before it on standard error.
TEST(DriverTest, VerboseAddsTheCauseBeforeTheReportAndNothingElse) {
  TempDir dir;
  const std::string image = dir.write("original.jpg", "no description here");
  // A name that a RIGHT-TO-LEFT OVERRIDE shows as "photo.jpg.exe" reversed.
  const std::string reversed = dir.write("photo\xE2\x80\xAEgpj.exe", "no description here");
  const std::string original = std::string(NFT_TEST_DATA_DIR) + "/original.jpg";
  // Its key in a JPEG comment, which the search does not read:
  // [File]          Comment                         : b63ffd516408177819072df56cd1297d
  const std::string commented = dir.write("commented.jpg", testing::fixture("unread/jhead_comment.jpg"));
  // A chain made for another original, and one whose third image lacks a description.
  testing::FixtureChain foreign;
  // A chain written for a different original's description makes block 1 decrypt to data with no
  // description.
  foreign.originalDescription = "ffeeddccbbaa99887766554433221100";
  foreign.writeBlocks(dir.path("foreign"));
  testing::FixtureChain broken;
  // The third image is swapped for one without a description, so the cause names block 2.
  broken.images[2] = testing::fixture("nodesc.png");
  broken.writeBlocks(dir.path("broken"));
  struct Case {
    std::vector<std::string> args;
    std::string cause;
  };
  const Case cases[] = {
      {{"-o", image, "-b", dir.path()},
       image + ": no valid hex description found in EXIF or XMP description fields"},
      {{"-o", commented, "-b", dir.path()},
       commented + ": no valid hex description found in EXIF or XMP description fields, but 32 hex digits stand in "
                   "its JPEG comment (a COM segment), which the search does not read; copy them where it does with "
                   "`exiftool '-XMP-dc:Description<File:Comment' " + commented + "`"},
      {{"-o", reversed, "-b", dir.path()},
       dir.path("photo\\u202egpj.exe") + ": no valid hex description found in EXIF or XMP description fields"},
      {{"-o", original, "-b", dir.path()}, "expected 6 blocks, found 0: no file is named block_<number>_<type>"},
      {{"-o", original, "-b", dir.path("foreign"), "-e", dir.path("out")},
       "block 1 decrypted to data without a description: the original image is not this chain's, or "
       "block_1_encrypted.bin is damaged"},
      {{"-o", original, "-b", dir.path("broken"), "-e", dir.path("out")},
       "block 2 decrypted to data without a description: block_2_encrypted.bin or an earlier block is damaged"},
  };
  for (const Case& c : cases) {
    const testing::ProgramResult quiet = run(c.args);
    std::vector<std::string> verboseArgs = c.args;
    verboseArgs.push_back("-v");
    const testing::ProgramResult verbose = run(verboseArgs);
    EXPECT_EQ(verbose.status, quiet.status);
    EXPECT_EQ(verbose.out, quiet.out);  // standard output is the same, byte for byte
    const std::string prefix = "nft_extractor: " + c.cause + "\n";
    ASSERT_TRUE(verbose.err.starts_with(prefix)) << verbose.err;
    EXPECT_EQ(fatalMessage(verbose.err.substr(prefix.size())), fatalMessage(quiet.err));
  }
}

}  // namespace
}  // namespace nft
