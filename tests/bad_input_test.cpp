// The program as a user meets it, given inputs that are wrong in the ways
// the README's "What happens with bad input" table lists. Each case checks
// what the user sees, the exit status, and that nothing already on disk is lost.

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "nft_chain_builder.h"
#include "nft_extractor.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/png_builder.h"
#include "support/temp_dir.h"

namespace nft {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;

constexpr std::string_view kInvalid = "NFTs cannot be extracted from the blockchain. Invalid original image";
const std::string kInvalidBlocks = std::string(kInvalid) + ".";

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class BadInputTest : public ::testing::Test {
 protected:
  BadInputTest() {
    // Open to the unprivileged user that some cases run as.
    ::chmod(dir_.path().c_str(), 0777);
    chain_.writeBlocks(blocks());
    dir_.write("original.jpg", testing::fixture("original.jpg"));
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0644);
    }
  }

  ProgramResult extract(const testing::SpawnOptions& options = {}) {
    return extractWith(original(), blocks(), options);
  }
  ProgramResult extractWith(const std::string& originalPath, const std::string& blockDir,
                            const testing::SpawnOptions& options = {}) {
    return testing::runProgram(NFT_EXTRACTOR_BINARY,
                               {"nft_extractor", "-o", originalPath, "-b", blockDir, "-e", out()}, options);
  }

  std::string original() const { return dir_.path("original.jpg"); }
  std::string blocks() const { return dir_.path("blocks"); }
  std::string out() const { return dir_.path("out"); }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (!fs::exists(out())) return names;
    for (const auto& entry : fs::directory_iterator(out())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  testing::FixtureChain chain_;
};

TEST_F(BadInputTest, AnOriginalThatCannotBeReadFailsBeforeAnyBlock) {
  fs::remove(original());
  fs::create_directory(original());
  const ProgramResult directory = extract();
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(testing::fatalMessage(directory.err), kInvalid);
  EXPECT_TRUE(directory.out.ends_with("Loading original image...\n"));

  fs::remove(original());
  dir_.write("original.jpg", testing::fixture("original.jpg"));
  ::chmod(original().c_str(), 0);
  const ProgramResult unreadable = extract({.unprivileged = true});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(testing::fatalMessage(unreadable.err), kInvalid);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BadInputTest, ABlockThatCannotBeReadFailsTheLoading) {
  // A name listed after the unreadable block is never reached: no warning.
  dir_.write("blocks/block_x_listed_later", "x");
  ::chmod((blocks() + "/block_3_encrypted.bin").c_str(), 0);
  const ProgramResult unreadable = extract({.unprivileged = true});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(testing::fatalMessage(unreadable.err), kInvalidBlocks);
  EXPECT_TRUE(unreadable.out.ends_with("Loading blockchain files...\n"));
  EXPECT_FALSE(fs::exists(out()));

  // A link to a directory, named like a block, is not skipped as a directory.
  ::chmod((blocks() + "/block_3_encrypted.bin").c_str(), 0644);
  fs::create_directory(dir_.path("elsewhere"));
  fs::create_symlink(dir_.path("elsewhere"), blocks() + "/block_6_encrypted.bin");
  const ProgramResult link = extract();
  EXPECT_EQ(link.status, 1);
  EXPECT_EQ(testing::fatalMessage(link.err), kInvalidBlocks);
}

TEST_F(BadInputTest, TheWrongNumberOfBlocksFailsTheLoading) {
  dir_.write("blocks/block_6_encrypted.bin", "seventh");
  const ProgramResult seven = extract();
  EXPECT_EQ(seven.status, 1);
  EXPECT_EQ(testing::fatalMessage(seven.err), kInvalidBlocks);

  fs::remove(blocks() + "/block_6_encrypted.bin");
  fs::remove(blocks() + "/block_5_encrypted.bin");
  const ProgramResult five = extract();
  EXPECT_EQ(five.status, 1);
  EXPECT_EQ(testing::fatalMessage(five.err), kInvalidBlocks);

  const ProgramResult notADirectory = extractWith(original(), original());
  EXPECT_EQ(notADirectory.status, 1);
  EXPECT_EQ(testing::fatalMessage(notADirectory.err), kInvalidBlocks);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BadInputTest, AReadOnlyOutputFileIsNotReplaced) {
  const std::string kept = dir_.write("out/decrypted_image_2.jpg", "the user's own file");
  ::chmod(out().c_str(), 0777);
  ::chmod(kept.c_str(), 0444);
  const ProgramResult result = extract({.unprivileged = true});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing::fatalMessage(result.err), kInvalid);
  EXPECT_EQ(testing::readFile(kept), "the user's own file");
  EXPECT_EQ(outputs(), (std::vector<std::string>{"decrypted_image_1.png", "decrypted_image_2.jpg",
                                                 "genesis_image_0.jpg"}));

  // With -v the cause comes first, on a line of its own.
  const ProgramResult verbose = testing::runProgram(
      NFT_EXTRACTOR_BINARY, {"nft_extractor", "-v", "-o", original(), "-b", blocks(), "-e", out()}, {.unprivileged = true});
  const std::string cause = "nft_extractor: open " + kept + ": Permission denied\n";
  ASSERT_TRUE(verbose.err.starts_with(cause)) << verbose.err;
  EXPECT_EQ(testing::fatalMessage(verbose.err.substr(cause.size())), kInvalid);
}

TEST_F(BadInputTest, AFileSizeLimitHitPartWayKeepsTheEarlierFile) {
  // The third image (3228 bytes) does not fit under the limit; the two before it do.
  const std::string earlier = dir_.write("out/decrypted_image_2.jpg", "an earlier result");
  const ProgramResult result = extract({.fileSizeLimit = 2000});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing::fatalMessage(result.err), kInvalid);
  EXPECT_TRUE(result.out.ends_with("Decrypted block 2, found description: ****************************CDEF\n"));
  EXPECT_EQ(testing::readFile(earlier), "an earlier result");
  EXPECT_EQ(outputs(), (std::vector<std::string>{"decrypted_image_1.png", "decrypted_image_2.jpg",
                                                 "genesis_image_0.jpg"}));
}

TEST_F(BadInputTest, AnOriginalBuiltToSlowTheSearchIsRefusedWithoutHarm) {
  // "ImageDescription:" and 16 MiB of hex digits and spaces: one match as long as the file.
  std::string hostile = "ImageDescription: ";
  while (hostile.size() < (16u << 20)) hostile += "0123 4567 89ab cdef ";
  const std::string path = dir_.write("hostile.jpg", hostile);
  const ProgramResult result = extractWith(path, blocks());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing::fatalMessage(result.err), kInvalid);
}

TEST_F(BadInputTest, APlantedLinkOrFileAtAnOutputNameNeverPassesOnItsBits) {
  // A link to a setuid program, and another user's world-writable file: the
  // run replaces both with ordinary files of its own, and follows neither.
  const std::string program = dir_.write("passwd", "a setuid program");
  ::chmod(program.c_str(), 04755);
  fs::create_directory(out());
  fs::create_symlink(program, out() + "/decrypted_image_5.jpg");
  const std::string planted = dir_.write("out/decrypted_image_4.png", "planted");
  ::chmod(planted.c_str(), 0666);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  }
  // Block files in a directory nobody else may write to pass on all their bits.
  ::chmod(blocks().c_str(), 0755);

  const ProgramResult result = extract();
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : {"/decrypted_image_4.png", "/decrypted_image_5.jpg"}) {
    struct stat status{};
    ASSERT_EQ(::lstat((out() + name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
    EXPECT_EQ(status.st_mode & 07777, 0644u & ~currentUmask()) << name;
    EXPECT_EQ(status.st_uid, ::geteuid()) << name;
  }
  EXPECT_EQ(testing::readFile(program), "a setuid program");
}

TEST_F(BadInputTest, AFifoOrDeviceNamedLikeABlockFailsTheLoadingAtOnce) {
  fs::remove(blocks() + "/block_3_encrypted.bin");
  ASSERT_EQ(::mkfifo((blocks() + "/block_3_encrypted.bin").c_str(), 0644), 0);
  const ProgramResult fifo = extract({.timeoutSeconds = 20});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_EQ(testing::fatalMessage(fifo.err), kInvalidBlocks);

  fs::remove(blocks() + "/block_3_encrypted.bin");
  fs::create_symlink("/dev/zero", blocks() + "/block_3_encrypted.bin");
  const ProgramResult device = extract({.timeoutSeconds = 20});
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(testing::fatalMessage(device.err), kInvalidBlocks);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BadInputTest, AnEndlessOriginalEndsInTheFatalReportNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this case sets";
#endif
  // With 1 GiB of address space the 4 GiB read limit is out of reach: the
  // memory runs out first, and that too must end in the report.
  const ProgramResult result = extractWith("/dev/zero", blocks(), {.addressSpaceLimit = 1L << 30});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing::fatalMessage(result.err), kInvalid);
  EXPECT_FALSE(fs::exists(out()));
}

TEST_F(BadInputTest, ACompressionBombInTheOriginalIsPassedOverWithinItsBounds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this case sets";
#endif
  // About 1 MiB of compressed text chunks that would inflate to a GiB, then
  // the description as plain text. In 256 MiB of address space the bomb is
  // passed over within its bounds, and the chain restores.
  using namespace std::string_literals;
  const std::string bomb = testing::zerosBomb(17);
  std::vector<std::string> chunks;
  for (int k = 0; k < 64; ++k) chunks.push_back(testing::pngChunk("zTXt", "Description\0\0"s + bomb));
  chunks.push_back(testing::pngChunk("tEXt", "Description\0"s + chain_.originalDescription));
  const std::string original = dir_.write("bomb.png", testing::pngWith(chunks));
  ::chmod(original.c_str(), 0644);

  const ProgramResult result = extractWith(original, blocks(), {.addressSpaceLimit = 256L << 20});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Found description: ****************************eeff\n"), std::string::npos);
  EXPECT_EQ(outputs().size(), 6u);
}

TEST_F(BadInputTest, AnOriginalFromAPipeIsReadToTheEnd) {
  const ProgramResult result = testing::runProgram(
      "/bin/sh", {"sh", "-c", "cat \"$1\" | \"$0\" -o /dev/stdin -b \"$2\" -e \"$3\"", NFT_EXTRACTOR_BINARY,
                  original(), blocks(), out()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outputs().size(), 6u);
}

TEST_F(BadInputTest, TheBuilderHoldsAPipedImageInMemoryOnce) {
  // The last image comes through a pipe, which cannot be read twice, so the
  // builder keeps it from planning to writing: what that costs on top of a
  // run with a small piped image is the image's size, not twice it.
  // (Measured as the system counts memory, not timed.) The recovery data
  // is left out: its index reads the blocks through mappings once the image
  // is let go, and what that costs is measured in a memory cgroup by
  // bench/chain_bench, since the peak resident size counts pages of a
  // mapping that the system may drop at any time (and under emulation keeps).
  std::vector<std::string> images;
  for (std::size_t i = 0; i + 1 < chain_.images.size(); ++i) {
    images.push_back(dir_.write("image" + std::to_string(i), chain_.images[i]));
  }
  const auto peakKibWithPipedImage = [&](const std::string& name, std::size_t padding) {
    // Padded on the disk, never in this process: a child's peak counts the
    // memory it had before it started the shell.
    const std::string piped = dir_.write(name, chain_.images.back());
    fs::resize_file(piped, chain_.images.back().size() + padding);
    // The shell pipes the image ($1) into the builder ($0), which gets the
    // rest of the arguments and /dev/stdin as its last image.
    std::vector<std::string> args = {"sh", "-c", "image=$1; shift; cat \"$image\" | exec \"$0\" \"$@\" /dev/stdin",
                                     NFT_CHAIN_BUILDER_BINARY, piped, "-o", original(), "-b", dir_.path(name + "_chain"),
                                     "--recovery", "none"};
    args.insert(args.end(), images.begin(), images.end());
    const ProgramResult built = testing::runProgram("/bin/sh", args);
    EXPECT_EQ(built.status, 0) << built.err;
    return built.peakResidentKib;
  };
  constexpr std::size_t kLarge = std::size_t{48} << 20;
  const long small = peakKibWithPipedImage("small", 0);
  const long large = peakKibWithPipedImage("large", kLarge);
  EXPECT_LT(large - small, static_cast<long>(kLarge / 1024 * 3 / 2)) << small << " KiB, then " << large << " KiB";
}

TEST_F(BadInputTest, AFailedOrInterruptedBuildLeavesNothingBehind) {
  std::vector<std::string> images;
  for (std::size_t i = 0; i < chain_.images.size(); ++i) {
    images.push_back(dir_.write("image" + std::to_string(i), chain_.images[i]));
  }
  const std::string original = dir_.write("described.jpg", testing::fixture("original.jpg"));
  std::vector<std::string> args = {"nft_chain_builder", "-o", original, "-b", dir_.path("new/chain")};
  args.insert(args.end(), images.begin(), images.end());

  // Out of room part-way (a file-size limit): the new directories go too.
  const ProgramResult full = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, args, {.fileSizeLimit = 2000});
  EXPECT_EQ(full.status, 1);
  EXPECT_FALSE(fs::exists(dir_.path("new")));

  // A FIFO with no writer given as an image does not make the builder wait.
  ASSERT_EQ(::mkfifo(dir_.path("fifo").c_str(), 0644), 0);
  std::vector<std::string> withFifo = args;
  withFifo[6] = dir_.path("fifo");
  const ProgramResult fifo = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, withFifo, {.timeoutSeconds = 20});
  EXPECT_EQ(fifo.status, 1);
  EXPECT_FALSE(fs::exists(dir_.path("new")));

  const ProgramResult again = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(dir_.path("new/chain/block_5_encrypted.bin")));
}

TEST_F(BadInputTest, FortyLevelsOfNewDirectoriesBuildAndAFailureRemovesThemAll) {
  std::string deep = dir_.path("deep");
  for (int level = 2; level <= 40; ++level) deep += "/" + std::to_string(level);
  std::vector<std::string> args = {"nft_chain_builder", "-o", original(), "-b", deep};
  for (std::size_t i = 0; i < chain_.images.size(); ++i) {
    args.push_back(dir_.write("image" + std::to_string(i), chain_.images[i]));
  }

  const ProgramResult full = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, args, {.fileSizeLimit = 2000});
  EXPECT_EQ(full.status, 1);
  EXPECT_FALSE(fs::exists(dir_.path("deep")));

  const ProgramResult built = testing::runProgram(NFT_CHAIN_BUILDER_BINARY, args);
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(fs::exists(deep + "/block_5_encrypted.bin"));
}

TEST_F(BadInputTest, LostStandardOutputIsReportedOnceTheWorkIsDone) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  std::FILE* err = std::tmpfile();
  const std::vector<std::string> extractArgs = {"nft_extractor", "-o", original(), "-b", blocks(), "-e", out()};
  EXPECT_EQ(runNftExtractor(extractArgs, Console(full, fileno(err))), 1);
  EXPECT_EQ(outputs().size(), 6u);  // the images are written all the same

  std::vector<std::string> buildArgs = {"nft_chain_builder", "-o", original(), "-b", dir_.path("rebuilt")};
  for (const std::string& name : outputs()) buildArgs.push_back(out() + "/" + name);
  std::sort(buildArgs.begin() + 5, buildArgs.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.size() - 5) < b.substr(b.size() - 5);  // by position: "_N.ext"
  });
  EXPECT_EQ(runNftChainBuilder(buildArgs, Console(full, fileno(err))), 1);
  EXPECT_TRUE(fs::exists(dir_.path("rebuilt/block_5_encrypted.bin")));
  ::close(full);

  std::string text(4096, '\0');
  text.resize(::pread(fileno(err), text.data(), text.size(), 0));
  std::fclose(err);
  EXPECT_EQ(text, "nft_extractor: write error on standard output: No space left on device\n"
                  "nft_chain_builder: write error on standard output: No space left on device\n");
}

}  // namespace
}  // namespace nft
