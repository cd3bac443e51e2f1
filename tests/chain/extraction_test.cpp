/*
 * Exercises the extractor as a whole run and as its extraction stage alone. ExtractionTest and its
 * subclass ManifestCheckTest write a FixtureChain and the original image into a fresh directory,
 * run the program in process, and compare standard output, standard error, the exit status and
 * every file left in the output directory. ExtractImagesTest calls extractImages directly on
 * Blocks built in memory or mapped from files. It uses the ExtractionOptions hooks to cut a block
 * file short, lift a file-size limit, or stand in a scripted clock at chosen points of a run.
 * RLIMIT_FSIZE, with SIGXFSZ ignored, makes writes fail part-way. The manifest tests compare the
 * run's verdicts with sha256sum.
 */
#include "chain/extraction.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocks/block.h"
#include "blocks/block_digests.h"
#include "blocks/block_loader.h"
#include "blocks/blocks_read.h"
#include "chain/restored_name.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "support/capture.h"
#include "support/chain_maker.h"
#include "support/hex.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "util/byte_buffer.h"
#include "util/pieces.h"

namespace nft {
namespace {

using testing::FixtureChain;
using testing::TempDir;

// Every failing run ends with this same report; the specific cause travels separately, in
// error().cause or in a notice on standard error.
constexpr std::string_view kInvalid = "NFTs cannot be extracted from the blockchain. Invalid original image";

using RunResult = testing::ProgramResult;
using testing::fatalMessage;

// A whole run of the program on a chain written into a fresh directory.
class ExtractionTest : public ::testing::Test {
 protected:
  // The original is always stored as original.jpg, whatever fixture is used, so the path printed
  // in preamble() holds for every test.
  RunResult runChain(const FixtureChain& chain, const std::string& originalFixture = "original.jpg") {
    chain.writeBlocks(blocksDir());
    const std::string original = dir_.write("original.jpg", testing::fixture(originalFixture));
    return testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});
  }

  std::string blocksDir() const { return dir_.path("blocks"); }
  std::string outputDir() const { return dir_.path("out"); }
  std::string output(std::string_view name) const { return outputDir() + "/" + std::string(name); }

  // directory_iterator gives no order, so the names are sorted before they are compared.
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
    // Spells out every line for a chain of exactly six blocks, as FixtureChain makes by default; a
    // test that changes the block count cannot compare against it.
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

  // A fresh directory per test, so outputs from one test never meet another.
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
  // Sorted as outputNames() returns them, which places the genesis image last.
  const std::vector<std::string> names = {"decrypted_image_1.png", "decrypted_image_2.jpg",
                                          "decrypted_image_3.gif", "decrypted_image_4.png",
                                          "decrypted_image_5.jpg", "genesis_image_0.jpg"};
  EXPECT_EQ(outputNames(), names);
  // Maps each sorted name back to the chain image it must hold, since sorting moved
  // genesis_image_0 from first to last.
  const int positions[] = {1, 2, 3, 4, 5, 0};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(testing::readFile(output(names[i])), chain.images[positions[i]]) << names[i];
  }
}

TEST_F(ExtractionTest, ReusesAnOutputDirectoryAndReplacesOlderFiles) {
  // Planted before the run: an earlier result under an image's name, and an unrelated file the run
  // must leave alone.
  dir_.write("out/decrypted_image_3.gif", "an older result");
  dir_.write("out/notes.txt", "kept");
  // A mode other than the default, so the later check can show that replacing the file kept its
  // permission bits.
  ASSERT_EQ(::chmod(output("decrypted_image_3.gif").c_str(), 0600), 0);
  const FixtureChain chain;

  EXPECT_EQ(runChain(chain).status, 0);
  EXPECT_EQ(testing::readFile(output("decrypted_image_3.gif")), chain.images[3]);
  EXPECT_EQ(testing::readFile(output("notes.txt")), "kept");
  struct stat status{};
  ::stat(output("decrypted_image_3.gif").c_str(), &status);
  // The replacement carries 0600 from the file it replaced.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Seven entries: the six restored images plus notes.txt.
  EXPECT_EQ(outputNames().size(), 7u);  // no temporary files left over
}

// The extraction stage alone, on blocks made in memory: what it prints, why
// it fails, and what it leaves in the output directory.
class ExtractImagesTest : public ::testing::Test {
 protected:
  // restored tells whether extractImages succeeded, out is everything the stage printed, cause is
  // its error cause (empty on success), and files lists what is in the output directory, sorted.
  struct Outcome {
    bool restored;
    std::string out;
    std::string cause;
    std::vector<std::string> files;
  };

  // Builds one Block per block file of the chain. IsEncrypted is read from the file name, so a
  // case that renames a block to a genesis name turns it into a clear block.
  static std::vector<Block> blocksInMemory(const FixtureChain& chain) {
    std::vector<Block> blocks;
    const std::vector<std::string> bytes = chain.blockBytes();
    for (std::size_t position = 0; position < bytes.size(); ++position) {
      Block block;
      block.Index = static_cast<std::int64_t>(position);
      block.Filename = chain.blockNames[position];
      block.IsEncrypted = block.Filename.find("encrypted") != std::string::npos;
      // An empty block keeps its default Data, whose size is zero, instead of getting a zero-byte
      // buffer.
      if (!bytes[position].empty()) {
        auto buffer = ByteBuffer::allocate(bytes[position].size());
        std::copy(bytes[position].begin(), bytes[position].end(), buffer->data());
        block.Data = FileContents(std::move(*buffer));
      }
      blocks.push_back(std::move(block));
    }
    return blocks;
  }

  // Runs extractImages with console output captured. A BlocksRead built from the block sizes is
  // told through the progress hook how far each block has been read.
  Outcome extract(const FixtureChain& chain, const std::string& genesisDescription) {
    const std::vector<Block> blocks = blocksInMemory(chain);
    testing::CapturedConsole captured;
    std::vector<std::size_t> sizes;
    for (const Block& block : blocks) sizes.push_back(block.Data.size());
    BlocksRead read(sizes);
    const ExtractionOptions options{.progress = [&](std::size_t position, std::size_t bytes) {
      read.reached(position, bytes);
    }};
    // The stage is given the genesis description directly, in place of one read from the original
    // image.
    const auto done = extractImages(blocks, genesisDescription, out(), captured.console(), options);
    // Whatever takes the stored blocks' digests behind the run is told it may take them all.
    if (done) {
      // Checked only on success: a run that stops early does not read every block.
      EXPECT_TRUE(read.allRead());
    }
    Outcome outcome{done.has_value(), captured.out(), done ? "" : done.error().cause, {}};
    // The directory may be missing when the stage fails before it creates it, as with an encrypted
    // first block.
    if (std::filesystem::exists(out())) {
      for (const auto& entry : std::filesystem::directory_iterator(out())) outcome.files.push_back(entry.path().filename());
    }
    std::sort(outcome.files.begin(), outcome.files.end());
    if (!done) {
      // Whatever the cause, the report is always the same fixed text.
      EXPECT_EQ(done.error().report, kInvalid);
    }
    return outcome;
  }

  std::string out() const { return dir_.path("out"); }
  std::string saved(std::string_view name) const { return "Saved: " + out() + "/" + std::string(name) + "\n"; }

  TempDir dir_;
};

TEST_F(ExtractImagesTest, WhereTheChainBreaksItSaysWhyAndKeepsWhatCameBefore) {
  // The description the default chain's original image carries, which every case passes as the
  // genesis description.
  const std::string usual = FixtureChain().originalDescription;
  const std::string other = "ffeeddccbbaa99887766554433221100";
  // Block 1 as a wrong key decrypts it: the image encrypted under `other`
  // and decrypted under the usual description.
  const FixtureChain underOther = [&] {
    FixtureChain chain;
    chain.originalDescription = other;
    return chain;
  }();
  // The bytes block 1 yields under the wrong key: image 1 encrypted with `other`, then decrypted
  // with the usual description. The expected DEBUG line shows the first 50 of them in hex.
  const std::string garbage =
      testing::referenceRc4(testing::referenceRc4(underOther.images[1], testing::fromHex(other)), testing::fromHex(usual));
  struct Case {
    std::string name;
    std::function<void(FixtureChain&)> change;
    bool restored;
    std::string lastLines;  // the end of what the stage prints
    std::string cause;
    std::vector<std::string> files;
  };
  const std::vector<std::string> firstTwo = {"decrypted_image_1.png", "genesis_image_0.jpg"};
  // Each case changes one thing in a default chain. lastLines must end the printed output, cause
  // must equal the stage's cause, and files is everything left in the output directory. A failure
  // keeps the images saved before the bad block and leaves nothing of that block.
  const Case cases[] = {
      {"the original image is not this chain's",
       [&](FixtureChain& chain) { chain.originalDescription = other; }, false,
       saved("genesis_image_0.jpg") +
           "DEBUG: Block 1 decrypted to file type: .bin\n"
           "DEBUG: Decryption appears to have failed - data is not a valid image\n"
           "DEBUG: First 50 bytes: " + testing::toHex(garbage.substr(0, 50)) + "\n",
       "block 1 decrypted to data without a description: the original image is not this chain's, or "
       "block_1_encrypted.bin is damaged",
       {"genesis_image_0.jpg"}},
      {"an image without a description before the last",
       [](FixtureChain& chain) { chain.images[2] = testing::fixture("nodesc.png"); }, false,
       saved("decrypted_image_1.png") + "DEBUG: Block 2 decrypted to file type: .png\n",
       "block 2 decrypted to data without a description: block_2_encrypted.bin or an earlier block is damaged",
       firstTwo},
      {"the last image is never searched",
       [](FixtureChain& chain) { chain.images[5] = testing::fixture("nodesc.png"); }, true,
       "Decrypted final block 5 (no description extraction needed)\n" + saved("decrypted_image_5.png"), "",
       {"decrypted_image_1.png", "decrypted_image_2.jpg", "decrypted_image_3.gif", "decrypted_image_4.png",
        "decrypted_image_5.png", "genesis_image_0.jpg"}},
      {"a zero-byte block before the last",
       [](FixtureChain& chain) { chain.images[3] = ""; }, false,
       saved("decrypted_image_2.jpg") +
           "DEBUG: Block 3 decrypted to file type: .bin\n"
           "DEBUG: Decryption appears to have failed - data is not a valid image\n"
           "DEBUG: First 50 bytes: \n",
       "block 3 decrypted to data without a description: block_3_encrypted.bin or an earlier block is damaged",
       {"decrypted_image_1.png", "decrypted_image_2.jpg", "genesis_image_0.jpg"}},
      {"a zero-byte last block is written empty",
       [](FixtureChain& chain) { chain.images[5] = ""; }, true,
       "Decrypted final block 5 (no description extraction needed)\n" + saved("decrypted_image_5.bin"), "",
       {"decrypted_image_1.png", "decrypted_image_2.jpg", "decrypted_image_3.gif", "decrypted_image_4.png",
        "decrypted_image_5.bin", "genesis_image_0.jpg"}},
      {"a clear block after the first is saved, then the chain breaks",
       [](FixtureChain& chain) { chain.blockNames[3] = "block_3_genesis.gif"; }, false,
       saved("decrypted_image_2.jpg") + "Copied genesis block 3\n" + saved("genesis_image_3.gif"),
       "no key can be derived for block 4",
       {"decrypted_image_1.png", "decrypted_image_2.jpg", "genesis_image_0.jpg", "genesis_image_3.gif"}},
      {"an encrypted first block",
       [](FixtureChain& chain) { chain.blockNames[0] = "block_0_encrypted.jpg"; }, false, "",
       "no key can be derived for block 0", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, so files reflects this case alone.
    std::filesystem::remove_all(out());
    FixtureChain chain;
    c.change(chain);
    const Outcome outcome = extract(chain, usual);
    EXPECT_EQ(outcome.restored, c.restored);
    if (c.lastLines.empty()) {
      EXPECT_EQ(outcome.out, "");
    } else {
      // Only the end is compared, since the lines before it match the usual run.
      EXPECT_TRUE(outcome.out.ends_with(c.lastLines)) << outcome.out;
    }
    EXPECT_EQ(outcome.cause, c.cause);
    EXPECT_EQ(outcome.files, c.files);
    // A successful run prints no DEBUG lines, not even when the final image has no description.
    if (c.restored) {
      EXPECT_EQ(outcome.out.find("DEBUG"), std::string::npos) << outcome.out;
    }
  }
}

TEST_F(ExtractImagesTest, ABlockCutShortWhileTheRunReadsItStopsTheRunThere) {
  // Blocks of three pieces, mapped and read through descriptors of their
  // own; block 3 is cut short once block 2 is read: at a page, or inside
  // its last page, where a mapping would read zeros without noticing.
  FixtureChain chain;
  // Pads every image to 100 bytes short of three pieces with filler that differs by position, so
  // each block spans three pieces and no two blocks are alike.
  for (std::size_t position = 0; position < chain.images.size(); ++position) {
    std::string& image = chain.images[position];
    for (std::size_t k = image.size(); k < 3 * kPieceBytes - 100; ++k) image.push_back(static_cast<char>(k * 131 + position));
  }
  const std::string blocksDir = dir_.path("blocks");
  const std::string block3 = blocksDir + "/" + chain.blockNames[3];
  // The first length cuts block 3 at a page boundary in its second piece; the second keeps a
  // length inside its last page, where reads through a mapping would return zeros.
  for (const std::size_t keep : {kPieceBytes + 4096, 3 * kPieceBytes - 150}) {
    for (const bool oneThread : {false, true}) {
      SCOPED_TRACE("cut to " + std::to_string(keep) + (oneThread ? ", one thread" : ""));
      std::filesystem::remove_all(out());
      // Rewritten every time, because the previous iteration truncated block 3.
      std::filesystem::remove_all(blocksDir);
      chain.writeBlocks(blocksDir);
      const auto handle = openDirectory(blocksDir);
      ASSERT_TRUE(handle.has_value());
      std::vector<Block> blocks;
      for (std::size_t position = 0; position < chain.blockNames.size(); ++position) {
        const std::string& name = chain.blockNames[position];
        // Each block is read through the directory handle and must come back mapped, so that the
        // truncation hits a live mapping.
        auto data = readWholeFileIn(*handle, name, blocksDir + "/" + name, InputKind::kRegularFile, {}, true);
        ASSERT_TRUE(data.has_value() && data->mapped());
        Block block;
        block.Index = static_cast<std::int64_t>(position);
        block.Filename = name;
        block.IsEncrypted = position > 0;
        block.Data = std::move(*data);
        blocks.push_back(std::move(block));
      }
      testing::CapturedConsole captured;
      bool cut = false;
      const ExtractionOptions options{
          .progress = [&](std::size_t position, std::size_t bytes) {
            // Truncates block 3 exactly once, when block 2 is reported wholly read, so the cut
            // lands before or during the run's reading of block 3. cut records whether truncate
            // succeeded.
            if (!cut && position == 2 && bytes == blocks[2].Data.size()) cut = ::truncate(block3.c_str(), keep) == 0;
          },
          .oneThread = oneThread};
      const auto done = extractImages(blocks, chain.originalDescription, out(), captured.console(), options);
      ASSERT_TRUE(cut);
      ASSERT_FALSE(done.has_value());
      // The cut is reported as an error naming block 3, rather than being read as zeros.
      EXPECT_EQ(done.error().cause, "block file block_3_encrypted.bin was cut short while being read");
      // The last printed line is block 2's Saved line, so blocks 0 to 2 were restored and nothing
      // was printed for block 3.
      EXPECT_TRUE(captured.out().ends_with(saved(chain.restoredNames[2]))) << captured.out();
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(out())) files.push_back(entry.path().filename());
      std::sort(files.begin(), files.end());
      // Only images 0 to 2 may remain; no partial file or temporary file of block 3.
      std::vector<std::string> expected(chain.restoredNames.begin(), chain.restoredNames.begin() + 3);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(files, expected);
    }
  }
}

// A clear image that meets a full disk part-way goes on in memory from
// where its file stopped, and is written whole once there is room: on the
// thread that writes it beside the next block, and on the run's own. Room
// comes back once the run is told the clear block is wholly read, before
// the image is named. The first image is over three pieces, so pieces are
// still to come when its file stops. Nothing of block 1 is told before the
// clear image is saved and its block wholly read.
TEST_F(ExtractImagesTest, AClearImageThatMeetsAFullDiskIsWrittenWholeOnceThereIsRoom) {
  FixtureChain chain;
  // Grows image 0 past three pieces, so that pieces of it are still to come when its file stops.
  for (std::size_t k = chain.images[0].size(); k < 3 * kPieceBytes + 100; ++k) {
    chain.images[0].push_back(static_cast<char>(k * 7));
  }
  const std::vector<Block> blocks = blocksInMemory(chain);
  for (const bool oneThread : {false, true}) {
    SCOPED_TRACE(oneThread ? "one thread" : "beside the run");
    std::filesystem::remove_all(out());
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    rlimit limited = unlimited;
    // One and a half pieces: writing image 0 fails in its second piece.
    limited.rlim_cur = kPieceBytes + kPieceBytes / 2;
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    testing::CapturedConsole captured;
    bool firstRead = false;
    bool toldInOrder = true;  // of block 1, only once block 0 is read and saved
    const ExtractionOptions options{
        .progress = [&](std::size_t position, std::size_t bytes) {
          // Lifts the limit at the moment block 0 is reported wholly read; after that, the image
          // held in memory must be written whole.
          if (position == 0 && bytes == blocks[0].Data.size()) {
            firstRead = true;
            ::setrlimit(RLIMIT_FSIZE, &unlimited);
          }
          // Every report about block 1 must come after block 0 was wholly read and after
          // genesis_image_0 appeared on the console.
          if (position == 1) toldInOrder = toldInOrder && firstRead && captured.out().find("genesis_image_0") != std::string::npos;
        },
        .oneThread = oneThread};
    const auto done = extractImages(blocks, chain.originalDescription, out(), captured.console(), options);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(done.has_value()) << done.error().cause;
    EXPECT_TRUE(toldInOrder);
    for (std::size_t position = 0; position < chain.images.size(); ++position) {
      // Every image, including image 0 whose first write hit the limit, must match byte for byte.
      EXPECT_EQ(testing::readFile(out() + "/" + chain.restoredNames[position]), chain.images[position]) << position;
    }
  }
}

// On a terminal, a block that takes more than a second shows how far it
// has come on standard error. Standard output keeps every byte; on a
// terminal that both streams share, the progress line is erased before the
// next line, so none is mixed with it; and away from a terminal nothing of
// it is written, nor is the clock read.
TEST_F(ExtractImagesTest, ALongBlockShowsProgressOnATerminalOnly) {
  // At 300 ms a piece, only block 2, of six pieces, takes more than a
  // second; block 5, of three, does not.
  FixtureChain chain;
  // Block 2 grows to six pieces and block 5 to three; the others keep their fixture sizes.
  for (const auto& [position, size] : {std::pair{2, 6 * kPieceBytes}, std::pair{5, 3 * kPieceBytes}}) {
    std::string& image = chain.images[position];
    for (std::size_t k = image.size(); k < size; ++k) image.push_back(static_cast<char>(k * 131 + position));
  }
  const std::vector<Block> blocks = blocksInMemory(chain);
  int looks = 0;
  // Each reading of the clock moves it 300 ms ahead, and looks counts the readings. The expected
  // lines fit one reading per piece: after four 1 MiB pieces (4.2 MB) 1.2 s have passed, which is
  // more than a second, and 4.2 MB over 1.2 s gives 3.5 MB/s. Block 5 reaches only 0.9 s.
  const ExtractionOptions options{.progressClock = [&] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(300) * looks++);
  }};
  // Each run starts with an empty output directory and a clock at zero.
  auto extractTo = [&](const Console& console) {
    std::filesystem::remove_all(out());
    looks = 0;
    EXPECT_TRUE(extractImages(blocks, chain.originalDescription, out(), console, options).has_value());
  };
  // The size comes from ftell, so the caller must seek to the end first. pread reads from offset 0
  // through the descriptor, which Console wrote to, without moving the FILE position.
  auto contentsOf = [](std::FILE* file) {
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    EXPECT_EQ(::pread(fileno(file), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    return text;
  };

  std::FILE* plainOut = std::tmpfile();
  std::FILE* plainErr = std::tmpfile();
  // Neither descriptor is a terminal, so standard error must stay empty and the clock is never
  // read (looks stays 0).
  extractTo(Console(fileno(plainOut), fileno(plainErr)));
  std::fseek(plainOut, 0, SEEK_END);
  std::fseek(plainErr, 0, SEEK_END);
  const std::string plain = contentsOf(plainOut);
  EXPECT_EQ(contentsOf(plainErr), "");
  EXPECT_EQ(looks, 0);

  // Each update returns to the start of the line and ends with an erase-to-end-of-line sequence,
  // so it overwrites the one before it.
  const std::string progress = "\rBlock 2: 4.2 of 6.3 MB, 3.5 MB/s\033[K"
                               "\rBlock 2: 5.2 of 6.3 MB, 3.5 MB/s\033[K"
                               "\rBlock 2: 6.3 of 6.3 MB, 3.5 MB/s\033[K";
  testing::PseudoTerminal terminal;
  ASSERT_GE(terminal.terminal(), 0);
  std::FILE* outFile = std::tmpfile();
  // Only standard error is a terminal: standard output must match the plain run byte for byte.
  extractTo(Console(fileno(outFile), terminal.terminal()));
  std::fseek(outFile, 0, SEEK_END);
  EXPECT_EQ(contentsOf(outFile), plain);
  // After the last update, "\r\033[K" clears the progress line.
  EXPECT_EQ(terminal.written(), progress + "\r\033[K");

  // With both streams on one terminal, the progress lines and their erasure must come right before
  // block 2's result line and nowhere else.
  extractTo(Console(terminal.terminal(), terminal.terminal()));
  std::string shared = plain;
  shared.insert(shared.find("Decrypted block 2, found description"), progress + "\r\033[K");
  EXPECT_EQ(terminal.written(), shared);
  for (std::FILE* file : {plainOut, plainErr, outFile}) std::fclose(file);
}

TEST_F(ExtractionTest, AnEmptyOutputDirectoryFailsBeforeAnyBlock) {
  FixtureChain().writeBlocks(blocksDir());
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  // "-e=" passes an empty output directory. The run prints up to the extraction header and then
  // fails before any block line.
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
  // A regular file occupies the output path.
  dir_.write("out", "a regular file");
  const RunResult run = runChain(FixtureChain());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(fatalMessage(run.err), kInvalid);
  EXPECT_EQ(run.out, preamble());
  // The file in the way is left as it was.
  EXPECT_EQ(testing::readFile(outputDir()), "a regular file");
}

// A chain whose block directory holds its manifest.
class ManifestCheckTest : public ExtractionTest {
 protected:
  // The manifest is looked for beside the block files under this fixed name.
  RunResult runWithManifest(const FixtureChain& chain, std::string_view manifest) {
    dir_.write("blocks/restored_images.sha256", manifest);
    return runChain(chain);
  }

  // Flips the last byte of a block file: the image's description stays
  // readable, so only the manifest can tell.
  void damageBlock(const FixtureChain& chain, int position) {
    const std::string path = blocksDir() + "/" + chain.blockNames[position];
    std::string bytes = testing::readFile(path);
    // Flips the lowest bit of the last byte.
    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
    dir_.write("blocks/" + chain.blockNames[position], bytes);
  }
};

TEST_F(ManifestCheckTest, AllImagesMatchingAreSaidToMatch) {
  const FixtureChain chain;
  const RunResult run = runWithManifest(chain, chain.manifest());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The verdict line follows the blank line after the last Saved line and comes before "Extraction
  // complete!".
  EXPECT_TRUE(run.out.ends_with("Saved: " + output("decrypted_image_5.jpg") + "\n"
                                "\n"
                                "Checked against restored_images.sha256: all 6 images match\n"
                                "Extraction complete!\n"
                                "Decrypted images saved to: " + outputDir() + "\n"))
      << run.out;
}

TEST_F(ManifestCheckTest, ImagesOfEverySizeAroundTheWritingPiecesRestoreAndMatch) {
  // Images pass through 1 MiB pieces: sizes just under, at and over one or
  // two pieces, and an empty last image. The fixtures' metadata leads, so
  // the padding keeps each description where the search finds it.
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  FixtureChain chain;
  // Image 0 is one byte under a piece, image 1 exactly one piece, image 2 one byte over, image 3
  // just past two pieces, image 4 just under two, and image 5 empty.
  const std::size_t sizes[] = {kMiB - 1, kMiB, kMiB + 1, 2 * kMiB + 17, 2 * kMiB - 64, 0};
  for (std::size_t position = 0; position < chain.images.size(); ++position) {
    std::string& image = chain.images[position];
    if (sizes[position] == 0) {
      image.clear();
      continue;
    }
    // Filler is appended after the fixture bytes, so the metadata that holds each description
    // stays at the front.
    for (std::size_t k = image.size(); k < sizes[position]; ++k) image.push_back(static_cast<char>(k * 131 + position));
  }
  // An empty image is detected as .bin, so the manifest must name it that way.
  chain.restoredNames[5] = "decrypted_image_5.bin";
  const RunResult run = runWithManifest(chain, chain.manifest());
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("Checked against restored_images.sha256: all 6 images match\n"), std::string::npos) << run.out;
  for (std::size_t position = 0; position < chain.images.size(); ++position) {
    EXPECT_EQ(testing::readFile(output(chain.restoredNames[position])), chain.images[position])
        << chain.restoredNames[position];
  }
}

// Everything a run leaves: what it printed, its status, and every file in
// the output directory with its bytes.
struct RunTrace {
  int status;
  std::string out;
  std::string causes;  // standard error without the report's time stamp
  std::vector<std::pair<std::string, std::string>> files;
  // The defaulted comparison requires the status, stdout, stderr without the time stamp, and every
  // file with its bytes to be equal.
  bool operator==(const RunTrace&) const = default;
};

TEST_F(ManifestCheckTest, WritingInPiecesAndInMemoryLeaveTheSameAtEveryFullDisk) {
  // Each image grows to its own size, so that each block in turn can be the
  // first that does not fit under a file-size limit, which stands in for a
  // full disk. The sizes are well above what the run prints, which is
  // captured in a file under the same limit.
  struct Case {
    // With 20000 bytes for image 0 and 20000 + 10000 × position for the others (image 1 is 30000,
    // image 5 is 70000), each limit lets through every image before one block. For example, 25000
    // keeps image 0 and stops at image 1, and 65000 keeps image 4 (60000) and stops at image 5.
    long limit;  // bytes a file may have; -1: none
    bool withManifest;
    std::string_view lastLine;  // of standard output, once the file could not be written
    std::size_t firstImage = 20000;  // bytes
  };
  const Case cases[] = {
      {10000, false, "Copied genesis block 0"},
      // The first image fails a few pieces in, with pieces still to come.
      {static_cast<long>(2 * kPieceBytes + kPieceBytes / 2), true, "Copied genesis block 0", 3 * kPieceBytes + 100},
      {25000, true, "Decrypted block 1, found description: ******** ******** ******** ****8f90"},
      {35000, false, "Decrypted block 2, found description: ****************************CDEF"},
      {45000, true, "Decrypted block 3, found description: ****************************aaaa"},
      {55000, false, "Decrypted block 4, found description: ****************************e1f0"},
      {65000, true, "Decrypted final block 5 (no description extraction needed)"},
      {-1, true, "Decrypted images saved to: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    FixtureChain chain;
    // The fill byte differs by position, so no two images are alike.
    chain.images[0].resize(c.firstImage, static_cast<char>(0x51));
    for (std::size_t position = 1; position < chain.images.size(); ++position) {
      chain.images[position].resize(20000 + 10000 * position, static_cast<char>(0x51 + position));
    }
    std::vector<RunTrace> traces;
    // In pieces, in memory, in pieces with the stored blocks' digests taken
    // behind the run, and in pieces with no second thread for them.
    struct Way {
      bool inMemory;
      BlockDigests::Order digestOrder;
      bool oneThread;
    };
    // traces[0] is the baseline of writing in pieces; the other three ways must leave exactly the
    // same trace.
    for (const auto& [inMemory, digestOrder, oneThread] :
         {Way{false, BlockDigests::Order::kAhead, false}, Way{true, BlockDigests::Order::kAhead, false},
          Way{false, BlockDigests::Order::kBehind, false}, Way{false, BlockDigests::Order::kAhead, true}}) {
      std::filesystem::remove_all(outputDir());
      std::filesystem::remove_all(blocksDir());
      chain.writeBlocks(blocksDir());
      // Only some cases carry a manifest, so both paths meet every limit.
      if (c.withManifest) dir_.write("blocks/restored_images.sha256", chain.manifest());
      const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
      rlimit unlimited{};
      ::getrlimit(RLIMIT_FSIZE, &unlimited);
      rlimit limited = unlimited;
      if (c.limit >= 0) limited.rlim_cur = static_cast<rlim_t>(c.limit);
      const auto previous = std::signal(SIGXFSZ, SIG_IGN);
      // The limit is set only around the run, so the test's own setup writes are not limited.
      const RunResult run = [&] {
        ::setrlimit(RLIMIT_FSIZE, &limited);
        const RunResult limitedRun =
            testing::runExtractorInProcess({"-v", "-o", original, "-b", blocksDir(), "-e", outputDir()},
                                           {.imagesInMemory = inMemory, .oneThread = oneThread, .digestOrder = digestOrder});
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        return limitedRun;
      }();
      std::signal(SIGXFSZ, previous);

      // The report's last line starts with the time, "YYYY/MM/DD HH:MM:SS ".
      const std::size_t report = run.err.empty() ? 0 : run.err.rfind('\n', run.err.size() - 2) + 1;
      // Drops the 20 characters of "YYYY/MM/DD HH:MM:SS " (10 + 1 + 8 + 1), so traces of runs at
      // different times compare equal.
      const std::string causes = run.err.empty() ? "" : run.err.substr(0, report) + run.err.substr(report + 20);
      RunTrace trace{run.status, run.out, causes, {}};
      if (c.limit >= 0) {
        EXPECT_EQ(run.status, 1);
        // The strerror text for a write past the file-size limit must reach standard error.
        EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
      }
      for (const std::string& name : outputNames()) trace.files.emplace_back(name, testing::readFile(output(name)));
      traces.push_back(std::move(trace));
    }
    EXPECT_EQ(traces[0], traces[1]) << "in pieces:\n" << traces[0].out << traces[0].causes << "in memory:\n"
                                    << traces[1].out << traces[1].causes;
    EXPECT_EQ(traces[0], traces[2]) << "digests behind:\n" << traces[2].out << traces[2].causes;
    EXPECT_EQ(traces[0], traces[3]) << "one thread:\n" << traces[3].out << traces[3].causes;
    const std::string& out = traces[0].out;
    // The start of stdout's last line, found the same way as in the report.
    const std::size_t lastLine = out.rfind('\n', out.size() - 2) + 1;
    EXPECT_TRUE(out.substr(lastLine).starts_with(c.lastLine)) << out;
  }
}

TEST_F(ManifestCheckTest, ADamagedBlockStopsTheRunAndNoWrongImageTakesItsName) {
  struct Case {
    int position;
    std::string lastLine;  // of standard output
    std::string damage;
  };
  // The blame widens at the ends of the chain: damage in block 0 may instead mean the manifest
  // belongs to other blocks, and damage in block 1 may instead mean the original image is not this
  // chain's.
  const Case cases[] = {
      {0, "Copied genesis block 0",
       "block_0_genesis.jpg is damaged, or restored_images.sha256 does not belong to these blocks"},
      {1, "Decrypted block 1, found description: ******** ******** ******** ****8f90",
       "block_1_encrypted.bin is damaged, or the original image is not this chain's"},
      {3, "Decrypted block 3, found description: ****************************aaaa", "block_3_encrypted.bin is damaged"},
      {5, "Decrypted final block 5 (no description extraction needed)", "block_5_encrypted.bin is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::filesystem::remove_all(outputDir());
    const FixtureChain chain;
    chain.writeBlocks(blocksDir());
    damageBlock(chain, c.position);
    dir_.write("blocks/restored_images.sha256", chain.manifest());
    const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
    const RunResult run = testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});

    const std::string& name = chain.restoredNames[c.position];
    // The kept name puts ".damaged" before the last extension, as damagedImageName does.
    const std::string kept = name.substr(0, name.rfind('.')) + ".damaged" + name.substr(name.rfind('.'));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.ends_with(c.lastLine + "\n")) << run.out;
    // The notice on standard error comes before the fatal report.
    const std::string notice = "nft_extractor: " + name + " does not match restored_images.sha256: " + c.damage +
                               "; kept as " + output(kept) + "\n";
    ASSERT_TRUE(run.err.starts_with(notice)) << run.err;
    EXPECT_EQ(fatalMessage(run.err.substr(notice.size())), kInvalid);

    // Images before the damaged one are kept under their names; the damaged image exists only as
    // its kept copy.
    std::vector<std::string> expected(chain.restoredNames.begin(), chain.restoredNames.begin() + c.position);
    expected.push_back(kept);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outputNames(), expected);
    std::string damaged = chain.images[c.position];
    // RC4 encrypts by XOR with a keystream, so flipping a bit of the block flips the same bit of
    // the image.
    damaged.back() = static_cast<char>(damaged.back() ^ 0x01);
    EXPECT_EQ(testing::readFile(output(kept)), damaged);
  }
}

TEST_F(ManifestCheckTest, AManifestThatCannotBeUsedIsAWarningAndTheRunGoesOn) {
  const FixtureChain chain;
  const std::string lines = chain.manifest();
  // The manifest without its final line, which is image 5's.
  const std::string withoutLast = lines.substr(0, lines.rfind('\n', lines.size() - 2) + 1);
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> plant;
    std::string warning;  // its start; empty: none
    std::string verdict;
  };
  const std::string all = "Checked against restored_images.sha256: all 6 images match\n";
  const Case cases[] = {
      {"a malformed line", [&](const std::string&) { dir_.write("blocks/restored_images.sha256", "not a digest\n" + lines); },
       "Warning: restored_images.sha256 cannot be used (line 1 is not a sha256sum line); the images are not checked\n",
       ""},
      {"no line for the last image", [&](const std::string&) { dir_.write("blocks/restored_images.sha256", withoutLast); },
       "Warning: restored_images.sha256 has no line for image 5; that image is not checked\n",
       "Checked against restored_images.sha256: the 5 images it lists match; 1 is not listed\n"},
      {"lines for other files only", [&](const std::string&) {
         dir_.write("blocks/restored_images.sha256", std::string(64, 'a') + "  photo.jpg\n");
       },
       "Warning: restored_images.sha256 has no line for image 0, 1, 2, 3, 4, 5; those images are not checked\n",
       "Checked against restored_images.sha256: it lists none of the images\n"},
      {"a FIFO nobody writes to", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       "Warning: restored_images.sha256 cannot be used (open ", ""},
      {"a link to an endless device", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       "Warning: restored_images.sha256 cannot be used (open ", ""},
      {"a link to a file that never ends a read", [](const std::string& path) {
         ASSERT_EQ(::symlink("/proc/kmsg", path.c_str()), 0);
       },
       "Warning: restored_images.sha256 cannot be used (open ", ""},
      {"a manifest of a few MiB", [&](const std::string&) {
         dir_.write("blocks/restored_images.sha256", lines + std::string(3 << 20, '\n'));
       },
       "Warning: restored_images.sha256 cannot be used (open ", ""},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Warning: restored_images.sha256 cannot be used (open ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(blocksDir());
    std::filesystem::remove_all(outputDir());
    chain.writeBlocks(blocksDir());
    c.plant(blocksDir() + "/restored_images.sha256");
    const RunResult run = runChain(chain);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The warning must come right after "Loading blockchain files..." and before the block count.
    const std::size_t warning = run.out.find("Loading blockchain files...\n" + c.warning);
    ASSERT_NE(warning, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nLoaded 6 blockchain blocks\n", warning), std::string::npos) << run.out;
    // An unusable manifest adds no verdict line; one that partly applies reports which images were
    // and were not listed.
    EXPECT_TRUE(run.out.ends_with("\n\n" + c.verdict + "Extraction complete!\nDecrypted images saved to: " +
                                  outputDir() + "\n"))
        << run.out;
  }
}

TEST_F(ManifestCheckTest, EveryBlockThatCanBeAtFaultIsNamedAndNoWrongImageIsLeftUnderItsName) {
  const FixtureChain chain;
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
  const auto run = [&] {
    return testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});
  };
  // Erases the whole line that names the image at this position, line feed included.
  const auto withoutLine = [&](int position) {
    std::string lines = chain.manifest();
    const std::size_t at = lines.find(chain.restoredNames[position]);
    const std::size_t start = lines.rfind('\n', at) + 1;
    return lines.erase(start, lines.find('\n', at) + 1 - start);
  };

  // An earlier run without the manifest left the damaged image under its
  // name; this run removes it, and keeps the damaged copy under its own.
  chain.writeBlocks(blocksDir());
  damageBlock(chain, 4);
  // With no manifest, the damaged image 4 is saved under its usual name and the run succeeds.
  ASSERT_EQ(run().status, 0);
  dir_.write("blocks/restored_images.sha256", chain.manifest());
  // The same damage with a manifest: the run removes that earlier file and keeps the new copy
  // under the damaged name.
  const RunResult rerun = run();
  EXPECT_EQ(rerun.status, 1);
  EXPECT_TRUE(rerun.err.starts_with("nft_extractor: decrypted_image_4.png does not match restored_images.sha256: "
                                    "block_4_encrypted.bin is damaged; removed an earlier " +
                                    output("decrypted_image_4.png") + ", which did not match either; kept as " +
                                    output("decrypted_image_4.damaged.png") + "\n"))
      << rerun.err;
  EXPECT_FALSE(testing::fileExists(output("decrypted_image_4.png")));

  // Image 4 is not listed, so the damage that shows in image 5 may be in either block.
  std::filesystem::remove_all(outputDir());
  // With image 4's line gone, the mismatch first shows at image 5, so both blocks are named.
  dir_.write("blocks/restored_images.sha256", withoutLine(4));
  const RunResult unlisted = run();
  EXPECT_EQ(unlisted.status, 1);
  EXPECT_NE(unlisted.err.find(": block_4_encrypted.bin or block_5_encrypted.bin is damaged;"), std::string::npos)
      << unlisted.err;

  // With no image before it checked, the original is suspect too.
  std::filesystem::remove_all(outputDir());
  // Rewriting the blocks undoes the damage to block 4 before block 2 is damaged.
  chain.writeBlocks(blocksDir());
  damageBlock(chain, 2);
  // Image 1 unlisted means no earlier image was confirmed, so the original image joins the
  // suspects.
  dir_.write("blocks/restored_images.sha256", withoutLine(1));
  const RunResult early = run();
  EXPECT_NE(early.err.find(": block_1_encrypted.bin or block_2_encrypted.bin is damaged, or the original image "
                           "is not this chain's;"),
            std::string::npos)
      << early.err;
}

TEST_F(ManifestCheckTest, DamageThatHidesTheDescriptionIsStillNamed) {
  FixtureChain chain;
  chain.writeBlocks(blocksDir());
  // One digit of image 2's description turned into a letter that is not hex.
  const std::size_t digit = chain.images[2].find("FEDCBA98765432100123456789ABCDEF");
  ASSERT_NE(digit, std::string::npos);
  std::string block = testing::readFile(blocksDir() + "/block_2_encrypted.bin");
  // XOR with ('F' ^ 'X') turns the decrypted 'F' into 'X', a character that is not hex, so no
  // description can be found.
  block[digit] = static_cast<char>(block[digit] ^ ('F' ^ 'X'));
  dir_.write("blocks/block_2_encrypted.bin", block);
  dir_.write("blocks/restored_images.sha256", chain.manifest());
  const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));

  const RunResult run = testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});
  EXPECT_EQ(run.status, 1);
  // The block is still decrypted and its type detected, but no Saved line follows.
  EXPECT_TRUE(run.out.ends_with("DEBUG: Block 2 decrypted to file type: .jpg\n")) << run.out;
  const std::string notice = "nft_extractor: decrypted_image_2.jpg does not match restored_images.sha256: "
                             "block_2_encrypted.bin is damaged; not kept\n";
  ASSERT_TRUE(run.err.starts_with(notice)) << run.err;
  EXPECT_EQ(fatalMessage(run.err.substr(notice.size())), kInvalid);
  EXPECT_EQ(outputNames(), (std::vector<std::string>{"decrypted_image_1.png", "genesis_image_0.jpg"}));
}

// Every line a run prints, in its order, with damaged copies that an
// earlier run kept (or things named like them) in the output directory;
// and what stays there.
TEST_F(ManifestCheckTest, EveryLineComesInItsOrderBesideEarlierDamagedCopies) {
  const FixtureChain chain;
  const std::string opening[] = {
      "Copied genesis block 0\n",
      "Decrypted block 1, found description: ******** ******** ******** ****8f90\n",
      "Decrypted block 2, found description: ****************************CDEF\n",
      "Decrypted block 3, found description: ****************************aaaa\n",
      "Decrypted block 4, found description: ****************************e1f0\n",
      "Decrypted final block 5 (no description extraction needed)\n",
  };
  // The lines of images 0 to `last`, with `after` each image's "Saved:" line.
  auto through = [&](int last, std::map<int, std::string> after = {}) {
    std::string lines;
    // Each image's lines are its opening line, its Saved line, and then any removal notices for
    // it.
    for (int p = 0; p <= last; ++p) lines += opening[p] + "Saved: " + output(chain.restoredNames[p]) + "\n" + after[p];
    return lines;
  };
  const std::string done = "Extraction complete!\nDecrypted images saved to: " + outputDir() + "\n";
  const std::string allMatch = "\nChecked against restored_images.sha256: all 6 images match\n" + done;
  const std::string earlier = "an earlier run's damaged copy";
  // The notice for one earlier damaged copy that the run removes.
  auto removed = [&](const std::string& name) {
    return "Removed the damaged copy an earlier run kept: " + output(name) + "\n";
  };
  enum class Kind { kFile, kLink, kDirectory, kFifo };
  struct Case {
    const char* what;
    bool manifest = true;
    int unlisted = -1;  // the position the manifest has no line for
    int damaged = -1;   // the block damaged in this run
    std::vector<std::pair<std::string, Kind>> planted{};
    std::string out{};    // after the preamble
    std::string cause{};  // before the report on standard error; none when empty
    // Sorted, to compare with the filtered outputNames() below.
    std::vector<std::string> left{};  // in the output directory besides the restored images
  };
  const std::vector<Case> cases = {
      {.what = "no manifest", .manifest = false, .out = through(5) + "\n" + done},
      {.what = "all images match", .out = through(5) + allMatch},
      {.what = "block 3 damaged now",
       .damaged = 3,
       .out = through(2) + opening[3],
       .cause = "decrypted_image_3.gif does not match restored_images.sha256: block_3_encrypted.bin is damaged; kept as " +
                output("decrypted_image_3.damaged.gif"),
       .left = {"decrypted_image_3.damaged.gif"}},
      {.what = "image 3's damaged copy",
       .planted = {{"decrypted_image_3.damaged.gif", Kind::kFile}},
       .out = through(5, {{3, removed("decrypted_image_3.damaged.gif")}}) + allMatch},
      {.what = "damaged copies of image 3 of two types, and of image 0",
       .planted = {{"decrypted_image_3.damaged.bin", Kind::kFile},
                   {"decrypted_image_3.damaged.gif", Kind::kFile},
                   {"genesis_image_0.damaged.jpg", Kind::kFile}},
       .out = through(5, {{0, removed("genesis_image_0.damaged.jpg")},
                          {3, removed("decrypted_image_3.damaged.gif") + removed("decrypted_image_3.damaged.bin")}}) +
              allMatch},
      {.what = "a link, a directory and a FIFO under damaged copies' names",
       .planted = {{"decrypted_image_1.damaged.png", Kind::kLink},
                   {"decrypted_image_2.damaged.jpg", Kind::kDirectory},
                   {"decrypted_image_4.damaged.png", Kind::kFifo}},
       .out = through(5) + allMatch,
       .left = {"decrypted_image_1.damaged.png", "decrypted_image_2.damaged.jpg", "decrypted_image_4.damaged.png"}},
      {.what = "names near a damaged copy's",
       .planted = {{"decrypted_image_3.damaged.gif.1", Kind::kFile},
                   {"decrypted_image_3.damaged.GIF", Kind::kFile},
                   {"decrypted_image_3.damaged", Kind::kFile},
                   {"decrypted_image_3.damaged.jpeg", Kind::kFile},
                   {"decrypted_image_13.damaged.gif", Kind::kFile},
                   {"genesis_image_3.damaged.gif", Kind::kFile}},
       .out = through(5) + allMatch,
       .left = {"decrypted_image_13.damaged.gif", "decrypted_image_3.damaged", "decrypted_image_3.damaged.GIF",
                "decrypted_image_3.damaged.gif.1", "decrypted_image_3.damaged.jpeg", "genesis_image_3.damaged.gif"}},
      {.what = "a damaged copy with no manifest",
       .manifest = false,
       .planted = {{"decrypted_image_3.damaged.gif", Kind::kFile}},
       .out = through(5) + "\n" + done,
       .left = {"decrypted_image_3.damaged.gif"}},
      {.what = "damaged copies of an image the manifest does not list, and of one it does",
       .unlisted = 3,
       .planted = {{"decrypted_image_3.damaged.gif", Kind::kFile}, {"decrypted_image_4.damaged.png", Kind::kFile}},
       .out = through(5, {{4, removed("decrypted_image_4.damaged.png")}}) +
              "\nChecked against restored_images.sha256: the 5 images it lists match; 1 is not listed\n" + done,
       .left = {"decrypted_image_3.damaged.gif"}},
      {.what = "damaged copies beside a block damaged now",
       .damaged = 3,
       .planted = {{"decrypted_image_1.damaged.png", Kind::kFile},
                   {"decrypted_image_3.damaged.gif", Kind::kFile},
                   {"decrypted_image_4.damaged.png", Kind::kFile}},
       .out = through(2, {{1, removed("decrypted_image_1.damaged.png")}}) + opening[3],
       .cause = "decrypted_image_3.gif does not match restored_images.sha256: block_3_encrypted.bin is damaged; kept as " +
                output("decrypted_image_3.damaged.gif"),
       .left = {"decrypted_image_3.damaged.gif", "decrypted_image_4.damaged.png"}},
  };
  // A file outside the output directory, which a planted link points to; it must stay unchanged.
  const std::string elsewhere = dir_.write("elsewhere", "someone's file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(outputDir());
    std::filesystem::remove_all(blocksDir());
    chain.writeBlocks(blocksDir());
    if (c.damaged >= 0) damageBlock(chain, c.damaged);
    std::string lines = chain.manifest();
    if (c.unlisted >= 0) {
      const std::size_t at = lines.find(chain.restoredNames[c.unlisted]);
      const std::size_t start = lines.rfind('\n', at) + 1;
      lines.erase(start, lines.find('\n', at) + 1 - start);
    }
    if (c.manifest) dir_.write("blocks/restored_images.sha256", lines);
    std::filesystem::create_directories(outputDir());
    for (const auto& [name, kind] : c.planted) {
      const std::string path = output(name);
      switch (kind) {
        case Kind::kFile: dir_.write("out/" + name, earlier); break;
        case Kind::kLink: ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); break;
        // A directory is planted by writing a file inside it.
        case Kind::kDirectory: dir_.write("out/" + name + "/inside", earlier); break;
        case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
      }
    }
    const std::string original = dir_.write("original.jpg", testing::fixture("original.jpg"));
    const RunResult run = testing::runExtractorInProcess({"-o", original, "-b", blocksDir(), "-e", outputDir()});

    std::string preamble = this->preamble();
    if (c.unlisted >= 0) {
      // The missing-line warning sits just before the block count.
      preamble.replace(preamble.find("Loaded 6"), 0,
                       "Warning: restored_images.sha256 has no line for image " + std::to_string(c.unlisted) +
                           "; that image is not checked\n");
    }
    EXPECT_EQ(run.out, preamble + c.out);
    if (c.cause.empty()) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 1);
      ASSERT_TRUE(run.err.starts_with("nft_extractor: " + c.cause + "\n")) << run.err;
      // 16 covers "nft_extractor: " (15 characters) plus the newline that ends the cause.
      EXPECT_EQ(fatalMessage(run.err.substr(c.cause.size() + 16)), kInvalid);
    }
    std::vector<std::string> left;
    for (const std::string& name : outputNames()) {
      // Keeps only names that are not the restored images.
      if (std::ranges::find(chain.restoredNames, name) == chain.restoredNames.end()) left.push_back(name);
    }
    EXPECT_EQ(left, c.left);
    for (const auto& [name, kind] : c.planted) {
      // Surviving planted files still hold the earlier text; image 3's .gif copy is excluded
      // because a run that damages block 3 writes its own copy there.
      if (kind == Kind::kFile && testing::fileExists(output(name)) && name != "decrypted_image_3.damaged.gif") {
        EXPECT_EQ(testing::readFile(output(name)), earlier) << name;
      }
    }
    EXPECT_EQ(testing::readFile(elsewhere), "someone's file");
  }
}

// The promise the README makes: sha256sum -c, run in the output directory
// against the manifest, gives the run's verdict. Each manifest goes to the
// run's check and to the real sha256sum over the images a clean run
// restored; both read every line, and the first image either finds wrong
// is the same, or neither finds one.
TEST_F(ManifestCheckTest, Sha256sumGivesTheSameVerdictOnEveryManifest) {
  const FixtureChain chain;
  ASSERT_EQ(runChain(chain).status, 0);
  // Moved aside, so the runs below can recreate the output directory without touching the images
  // sha256sum checks.
  std::filesystem::rename(outputDir(), dir_.path("restored"));

  const std::string lf = chain.manifest();
  auto lines = [&] {
    std::vector<std::string> each;
    // Splits lf into lines without their line feeds, which relies on lf ending with one.
    for (std::size_t at = 0; at < lf.size(); at = lf.find('\n', at) + 1) each.push_back(lf.substr(at, lf.find('\n', at) - at));
    return each;
  }();
  // The lines `each`, in their order, each ended by `end`.
  auto joined = [&](const std::vector<std::string>& each, std::string_view end) {
    std::string text;
    for (const std::string& line : each) text += line + std::string(end);
    return text;
  };
  auto withLine = [&](int position, const std::function<std::string(std::string)>& change) {
    auto each = lines;
    each[position] = change(each[position]);
    return each;
  };
  auto wrongDigest = [](const std::string& line) {
    // Changes the digest's eleventh hex digit to another hex digit, so the line still parses but
    // no longer matches.
    return line.substr(0, 10) + (line.substr(10, 1) == "0" ? "1" : "0") + line.substr(11);
  };
  auto reversed = [](std::vector<std::string> each) {
    std::reverse(each.begin(), each.end());
    return each;
  };
  auto alternating = [&] {
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) text += lines[k] + (k % 2 == 0 ? "\r\n" : "\n");
    return text;
  };
  auto without = [&](int position) {
    auto each = lines;
    each.erase(each.begin() + position);
    return each;
  };
  const std::string crlf = joined(lines, "\r\n");
  struct Case {
    const char* what;
    std::string manifest;
    int firstWrong;  // -1: none
  };
  const Case cases[] = {
      {"as the builder writes it", lf, -1},
      {"every line ended by CR LF", crlf, -1},
      {"CR LF, and the last line without its line feed", crlf.substr(0, crlf.size() - 1), -1},
      {"LF, and the last line without its line feed", lf.substr(0, lf.size() - 1), -1},
      {"CR LF on every other line", alternating(), -1},
      {"in reverse order, CR LF", joined(reversed(lines), "\r\n"), -1},
      {"binary-mode markers", joined(withLine(3, [](std::string line) { return line.replace(64, 2, " *"); }), "\n"), -1},
      {"upper-case digits, CR LF",
       joined(withLine(2, [](std::string line) {
                for (std::size_t k = 0; k < 64; ++k) line[k] = static_cast<char>(std::toupper(line[k]));
                return line;
              }), "\r\n"),
       -1},
      {"an escaped line", joined(withLine(4, [](std::string line) { return "\\" + line; }), "\r\n"), -1},
      {"no line for image 2", joined(without(2), "\r\n"), -1},
      {"a wrong digest for image 3", joined(withLine(3, wrongDigest), "\n"), 3},
      {"a wrong digest for image 3, CR LF", joined(withLine(3, wrongDigest), "\r\n"), 3},
      {"a wrong digest for image 0, CR LF", joined(withLine(0, wrongDigest), "\r\n"), 0},
      {"wrong digests for images 1 and 4, in reverse order",
       joined(reversed([&] {
                auto each = withLine(4, wrongDigest);
                each[1] = wrongDigest(each[1]);
                return each;
              }()), "\r\n"),
       1},
      {"image 2 under another name, CR LF",
       joined(withLine(2, [](std::string line) { return line.replace(line.size() - 3, 3, "png"); }), "\r\n"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(outputDir());
    const std::string manifest = dir_.write("blocks/restored_images.sha256", c.manifest);
    const RunResult run = runChain(chain);
    // The directory and the manifest path are passed as positional arguments, not pasted into the
    // script text.
    const auto bySha256sum = testing::runProgram(
        "/bin/sh", {"sh", "-c", "cd \"$1\" && exec sha256sum -c \"$2\"", "sh", dir_.path("restored"), manifest});

    // Both read every line.
    EXPECT_EQ(run.out.find("cannot be used"), std::string::npos) << run.out;
    EXPECT_EQ(bySha256sum.err.find("improperly formatted"), std::string::npos) << bySha256sum.err;
    // sha256sum's first wrong image: "NAME: FAILED" or "NAME: FAILED open or read".
    int wrongBySha256sum = -1;
    for (std::size_t at = 0; at < bySha256sum.out.size(); at = bySha256sum.out.find('\n', at) + 1) {
      const std::string line = bySha256sum.out.substr(at, bySha256sum.out.find('\n', at) - at);
      // sha256sum prints the name first, so the last ": " separates it from the status.
      const std::size_t colon = line.rfind(": ");
      ASSERT_NE(colon, std::string::npos) << bySha256sum.out;
      if (line.substr(colon) == ": OK") continue;
      const auto position = positionOfRestoredName(line.substr(0, colon));
      ASSERT_TRUE(position.has_value()) << line;
      // Keeps the lowest position, since the run stops at the first image in chain order.
      if (wrongBySha256sum < 0 || *position < wrongBySha256sum) wrongBySha256sum = *position;
    }
    EXPECT_EQ(wrongBySha256sum, c.firstWrong) << bySha256sum.out << bySha256sum.err;
    EXPECT_EQ(bySha256sum.status, c.firstWrong < 0 ? 0 : 1) << bySha256sum.err;
    if (c.firstWrong < 0) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("\nChecked against restored_images.sha256: "), std::string::npos) << run.out;
      // A manifest that lists images must not be read as listing none of them.
      EXPECT_EQ(run.out.find("Checked against restored_images.sha256: it lists none"), std::string::npos) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    // The run stops at the same image that sha256sum finds first.
    EXPECT_TRUE(run.err.starts_with("nft_extractor: " + chain.restoredNames[c.firstWrong] +
                                    " does not match restored_images.sha256"))
        << run.err;
  }
}

TEST_F(ManifestCheckTest, AnImageUnderAnotherNameThanItsLineDoesNotMatch) {
  FixtureChain chain;
  std::string lines = chain.manifest();
  // 21 is the length of "decrypted_image_2.jpg", so only the extension changes.
  lines.replace(lines.find("decrypted_image_2.jpg"), 21, "decrypted_image_2.png");
  const RunResult run = runWithManifest(chain, lines);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("nft_extractor: decrypted_image_2.jpg does not match restored_images.sha256, "
                                  "which lists decrypted_image_2.png: block_2_encrypted.bin is damaged; kept as " +
                                  output("decrypted_image_2.damaged.jpg") + "\n"))
      << run.err;
}

}  // namespace
}  // namespace nft

namespace nft {
namespace {

// Runs the built binary as a child process. The variable set here is inherited by that child.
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
  // The final image needs every block before it, so matching it shows the whole chain was
  // restored.
  EXPECT_EQ(testing::readFile(dir.path("out/decrypted_image_5.jpg")), chain.images[5]);
}

}  // namespace
}  // namespace nft
