#include "nft_extractor.h"

#include <array>
#include <optional>
#include <string_view>

#include "blocks/block_loader.h"
#include "blocks/recovery_at_hand.h"
#include "chain/chain_manifest.h"
#include "chain/extraction.h"
#include "chain/manifest_verdict.h"
#include "cli/fatal_report.h"
#include "cli/flag_parser.h"
#include "console/console.h"
#include "crypto/md5.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "image/description/description_mask.h"
#include "image/description/original_image.h"
#include "util/quote.h"
#include "util/terminal_safe.h"

namespace nft {

namespace {

constexpr std::string_view kDefaultOutputDir = "extracted_images";

using Kind = FlagSpec::Kind;
constexpr std::array<FlagSpec, 10> kFlags = {{
    {"original", Kind::kText, "", "Path to original image file with EXIF description"},
    {"o", Kind::kText, "", "Path to original image file with EXIF description (short)"},
    {"blockchain", Kind::kText, "", "Directory containing blockchain files"},
    {"b", Kind::kText, "", "Directory containing blockchain files (short)"},
    {"output", Kind::kText, kDefaultOutputDir, "Output directory for decrypted images"},
    {"e", Kind::kText, kDefaultOutputDir, "Output directory for decrypted images (short)"},
    {"verbose", Kind::kSwitch, "", "Enable verbose output"},
    {"v", Kind::kSwitch, "", "Enable verbose output (short)"},
    {"help", Kind::kSwitch, "", "Show help"},
    {"h", Kind::kSwitch, "", "Show help (short)"},
}};

// What the command line may also hold beyond the table, which the usage
// listing keeps to: --repair writes the blocks rebuilt from recovery data
// back into the block directory.
constexpr FlagSpec kRepairFlag = {"repair", Kind::kSwitch, "", "Write blocks rebuilt from recovery data back"};

std::vector<FlagSpec> flagsParsed() {
  std::vector<FlagSpec> flags(kFlags.begin(), kFlags.end());
  flags.push_back(kRepairFlag);
  return flags;
}

constexpr int kExitSuccess = 0;
constexpr int kExitUsage = 2;

struct RunOptions {
  std::string originalImage;
  std::string blockchainDir;
  std::string outputDir;
  bool verbose = false;  // adds the cause of a failure; every other line is always printed
  bool writeRepairedBlocks = false;  // --repair
};

// The long option wins unless it is empty, or for the output directory,
// unless it still reads as the default.
RunOptions mergeFlagPairs(const FlagValues& flags) {
  RunOptions options;
  options.originalImage = flags.textOfPair("original", "o");
  options.blockchainDir = flags.textOfPair("blockchain", "b");
  options.outputDir = flags.text("output");
  if (options.outputDir == kDefaultOutputDir && flags.text("e") != kDefaultOutputDir) {
    options.outputDir = flags.text("e");
  }
  options.verbose = flags.isOn("verbose") || flags.isOn("v");
  options.writeRepairedBlocks = flags.isOn("repair");
  return options;
}

void printHelp(const Console& console, const std::string& programPath) {
  console.print(
      "NFT Blockchain Image Extractor\n"
      "Extracts and decrypts images from Quessary's blockchain NFT collection\n"
      "\n"
      "Usage:\n"
      "  " + programPath + " [options]\n"
      "\n"
      "Options:\n"
      "  -o, --original <file>    Path to original image file with EXIF description\n"
      "  -b, --blockchain <dir>   Directory containing blockchain files\n"
      "  -e, --output <dir>       Output directory for extracted images (default: extracted_images)\n"
      "  -v, --verbose            Enable verbose output\n"
      "  -h, --help              Show this help message\n"
      "\n"
      "Example:\n"
      "  " + programPath + " -o brindlecove-01.jpg -b nft_blockchain -e decrypted_output\n");
}

// The first failed check's message, or nothing when the inputs are usable.
std::optional<std::string> checkInputs(const RunOptions& options) {
  if (options.originalImage.empty()) {
    return "Original image file is required. Use -o or --original";
  }
  if (options.blockchainDir.empty()) {
    return "Blockchain directory is required. Use -b or --blockchain";
  }
  if (pathDoesNotExist(options.originalImage)) {
    return "Original image file does not exist: " + options.originalImage;
  }
  // Looked for as it will be read: by its path cleaned by text.
  if (pathDoesNotExist(cleanPath(options.blockchainDir))) {
    return "Blockchain directory does not exist: " + options.blockchainDir;
  }
  return std::nullopt;
}

void printHeader(const Console& console, const RunOptions& options) {
  console.print("NFT Blockchain Extractor\n"
                "========================\n"
                "Original image: " + options.originalImage + "\n"
                "Blockchain files: " + options.blockchainDir + "\n"
                "Output directory: " + options.outputDir + "\n"
                "\n");
}

// With -v, the cause of a failure goes to standard error before the report;
// a cause the user must see goes there without it too. A cause may carry
// names from the disk; none of their bytes may break the line, speak to the
// terminal or turn the line around.
int reportFailure(const Console& console, const RunOptions& options, const Failure& failure) {
  if ((options.verbose || failure.causeAlwaysShown) && !failure.cause.empty()) {
    console.printError("nft_extractor: " + escapeControls(failure.cause) + "\n");
  }
  return reportFatal(console, failure.report);
}

// The chain's manifest, when its block directory holds a usable one; what
// is wrong with it is a warning of the loading, never a failure.
std::optional<ChainManifest> readManifest(const Console& console, const LoadedBlocks& loaded) {
  ManifestReading reading = loaded.rebuiltCompanion ? manifestFromText(*loaded.rebuiltCompanion)
                                                    : readChainManifest(loaded.directory.handle, loaded.directory.path);
  if (!reading.warning.empty()) console.printLine("Warning: " + escapeControls(reading.warning));
  return std::move(reading.manifest);
}

// The stored blocks' digests are taken on a second thread beside the
// extraction, since no key needs them: just behind it where the blocks come
// from a disk, so that the disk serves every byte once, in the order the
// key chain needs it.
BlockDigests startStoredDigests(const std::vector<Block>& blocks, const ExtractorSeams& seams) {
  return BlockDigests::start(blocks, seams.digestOrder.value_or(BlockDigests::orderFor(blocks)));
}

// Every block is the one the recovery set describes, by its whole MD5: the
// slice checks before the run are CRCs, which damage made on purpose can
// pass, and the blame of a mismatch rests on this. Taken only then.
bool provenBySet(const LoadedBlocks& loaded) {
  if (!loaded.provenBySet) return false;
  for (std::size_t p = 0; p < loaded.blocks.size(); ++p) {
    const auto md5 = md5Digest(loaded.blocks[p].Data.view());
    if (!md5 || !loaded.setMd5[p] || *md5 != *loaded.setMd5[p]) return false;
  }
  return true;
}

// A recovery set's slice checks before the run are CRCs, which damage made
// on purpose can pass: each block's MD5, taken as the run read it, must be
// the one the set gives too.
std::expected<void, Failure> confirmAgainstSet(const LoadedBlocks& loaded) {
  for (std::size_t p = 0; p < loaded.blocks.size() && p < loaded.setMd5.size(); ++p) {
    if (!loaded.setMd5[p] || *loaded.setMd5[p] == loaded.blocks[p].MD5Hash) continue;
    Failure failure = loadingFailure(quotedIfUnclear(loaded.blocks[p].Filename) +
                                     " is not the block " + std::string(kRecoveryIndexName) +
                                     " describes, though its slice checksums are")
                          .error();
    failure.causeAlwaysShown = true;
    return std::unexpected(std::move(failure));
  }
  return {};
}

int runStages(const Console& console, const RunOptions& options, const ExtractorSeams& seams) {
  console.printLine("Loading original image...");
  auto genesisDescription = loadOriginalImage(options.originalImage);
  if (!genesisDescription) return reportFailure(console, options, genesisDescription.error());
  console.print("Found description: " + maskDescription(*genesisDescription) + "\n\n");

  console.printLine("Loading blockchain files...");
  auto loaded = loadBlockchainFiles(
      options.blockchainDir, console,
      {.companion = kManifestName, .companionLimit = kManifestMaxBytes, .writeBack = options.writeRepairedBlocks});
  if (!loaded) return reportFailure(console, options, loaded.error());
  const std::optional<ChainManifest> manifest = readManifest(console, *loaded);
  console.print("Loaded " + std::to_string(loaded->blocks.size()) + " blockchain blocks\n\n");

  console.printLine("Extracting and decrypting images...");
  BlockDigests digests = startStoredDigests(loaded->blocks, seams);
  const ExtractionOptions extraction{.manifest = manifest ? &*manifest : nullptr,
                                     .progress = digests.progress(),
                                     .imagesInMemory = seams.imagesInMemory,
                                     .oneThread = seams.oneThread,
                                     .blocksProven = [&loaded] { return provenBySet(*loaded); },
                                     .fileSystem = seams.fileSystem};
  if (auto extracted = extractImages(loaded->blocks, *genesisDescription, options.outputDir, console, extraction);
      !extracted) {
    return reportFailure(console, options, extracted.error());
  }
  // A block cut short while its digest was taken fails the loading, late.
  if (auto recorded = digests.finish(loaded->blocks); !recorded) {
    return reportFailure(console, options, loadingFailure(recorded.error().cause).error());
  }
  if (auto confirmed = confirmAgainstSet(*loaded); !confirmed) return reportFailure(console, options, confirmed.error());
  console.print("\n");
  if (manifest) console.printLine(manifestSummary(*manifest));
  console.print("Extraction complete!\n"
                "Decrypted images saved to: " + options.outputDir + "\n");
  return kExitSuccess;
}

// "--version" as the only argument asks for the version. Anywhere else it
// is an option the table does not define, so that the help text and the
// option listing stay as they are.
bool asksForTheVersionAlone(std::span<const std::string> args) {
  return args.size() == 2 && args[1] == "--version";
}

int runParsedCommandLine(std::span<const std::string> args, const Console& console, const ExtractorSeams& seams) {
  if (asksForTheVersionAlone(args)) {
    console.printLine("nft_extractor " NFT_VERSION);
    return kExitSuccess;
  }
  const std::string programPath = args.empty() ? "nft_extractor" : args[0];
  auto flags = parseFlags(flagsParsed(), args.empty() ? args : args.subspan(1));
  if (!flags) {
    console.printError(flags.error() + "\n" + formatFlagUsage(programPath, kFlags));
    return kExitUsage;
  }
  if (flags->isOn("help") || flags->isOn("h")) {
    printHelp(console, programPath);
    return kExitSuccess;
  }

  const RunOptions options = mergeFlagPairs(*flags);
  if (auto failure = checkInputs(options)) return reportFatal(console, *failure);
  printHeader(console, options);
  return runStages(console, options, seams);
}

}  // namespace

std::span<const FlagSpec> extractorFlags() { return kFlags; }

int runNftExtractor(std::span<const std::string> args, const Console& console, const ExtractorSeams& seams) {
  const int status = runParsedCommandLine(args, console, seams);
  // Lines lost on the way to standard output (a full disk, a closed
  // descriptor) are reported once the images are written.
  const std::string lost = lostOutputReport(console, "nft_extractor");
  if (lost.empty()) return status;
  console.printError(lost);
  return status == kExitSuccess ? 1 : status;
}

}  // namespace nft
