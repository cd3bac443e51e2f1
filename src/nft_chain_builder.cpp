#include "nft_chain_builder.h"

#include <array>
#include <optional>
#include <sys/stat.h>

#include "blocks/block_loader.h"
#include "chain/key_chain.h"
#include "chain/rc4.h"
#include "cli/console.h"
#include "cli/flag_parser.h"
#include "crypto/md5.h"
#include "crypto/random.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"
#include "fs/removal_registry.h"
#include "fs/safe_write.h"
#include "image/description_mask.h"
#include "image/description_metadata.h"
#include "image/file_type.h"
#include "image/xmp_packet.h"

namespace nft {

namespace {

using Kind = FlagSpec::Kind;
constexpr std::array<FlagSpec, 8> kFlags = {{
    {"original", Kind::kText, "", "Image whose description starts the key chain"},
    {"o", Kind::kText, "", "Image whose description starts the key chain (short)"},
    {"blockchain", Kind::kText, "", "Block directory to create"},
    {"b", Kind::kText, "", "Block directory to create (short)"},
    {"describe", Kind::kSwitch, "", "Give images without a description a fresh random one"},
    {"help", Kind::kSwitch, "", "Show help"},
    {"h", Kind::kSwitch, "", "Show help (short)"},
    {"version", Kind::kSwitch, "", "Show the version"},
}};

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr mode_t kBlockDirMode = 0755;

std::string usageText(const std::string& program) {
  return "Usage: " + program + " -o ORIGINAL -b BLOCK_DIR [--describe] IMAGE0 IMAGE1 IMAGE2 IMAGE3 IMAGE4 IMAGE5\n"
         "\n"
         "Builds a block directory that nft_extractor restores: IMAGE0 in the clear, IMAGE1 to\n"
         "IMAGE5 encrypted with RC4 along the key chain that starts from ORIGINAL's description.\n"
         "IMAGE1 to IMAGE4 must each carry a description (32 hex digits in XMP or EXIF).\n"
         "\n"
         "Options:\n"
         "  -o, --original <file>    image whose description starts the key chain\n"
         "  -b, --blockchain <dir>   block directory to create; it must hold no block files\n"
         "      --describe           give IMAGE1 to IMAGE4, and ORIGINAL, a fresh random description\n"
         "                           where they have none (JPEG and PNG); the block files carry it,\n"
         "                           your files are left as they are, and a described copy of\n"
         "                           ORIGINAL is written as BLOCK_DIR_original.<ext>\n"
         "  -h, --help               show this help\n"
         "      --version            show the version\n"
         "\n"
         "Exit status: 0 when the chain was written (or after --help, --version); 1 when an\n"
         "input is unfit or a write failed (what was written is removed again), or standard\n"
         "output could not be written; 2 after a malformed command line.\n";
}

struct BuildOptions {
  std::string original;
  std::string blockDir;
  bool describe = false;
  std::vector<std::string> images;
};

// An image as it goes into the chain, with the description it carries.
struct DescribedImage {
  std::string bytes;
  std::string description;  // empty where none is needed
  bool described = false;   // true when this run added the description
};

std::string failure(const std::string& path, const std::string& reason) { return path + ": " + reason; }

std::expected<std::string, std::string> readImage(const std::string& path) {
  auto data = readWholeFile(path);
  if (!data) return std::unexpected(failure(path, data.error()));
  std::string bytes(data->view());
  if (!data->intact()) return std::unexpected(failure(path, "cut short while being read"));
  return bytes;
}

std::expected<DescribedImage, std::string> addFreshDescription(const std::string& path, std::string bytes) {
  auto description = randomHexDescription();
  if (!description) return std::unexpected(failure(path, description.error()));
  auto embedded = embedXmpPacket(bytes, makeXmpDescriptionPacket(*description));
  if (!embedded) return std::unexpected(failure(path, embedded.error()));
  // The extractor must find exactly this description, whatever else the file holds.
  const auto found = extractDescriptionFromMetadata(*embedded);
  if (!found || *found != *description) {
    return std::unexpected(failure(path, "an earlier description in the file hides the one added"));
  }
  return DescribedImage{std::move(*embedded), std::move(*description), true};
}

// Reads an image that must carry a description, adding one if allowed.
std::expected<DescribedImage, std::string> loadDescribedImage(const std::string& path, bool describe) {
  auto bytes = readImage(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto description = extractDescriptionFromMetadata(*bytes)) {
    return DescribedImage{std::move(*bytes), std::move(*description), false};
  }
  if (!describe) {
    return std::unexpected(failure(path, "no description of 32 hex digits in its XMP or EXIF metadata "
                                         "(--describe adds one)"));
  }
  return addFreshDescription(path, std::move(*bytes));
}

std::expected<DescribedImage, std::string> loadPlainImage(const std::string& path) {
  auto bytes = readImage(path);
  if (!bytes) return std::unexpected(bytes.error());
  return DescribedImage{std::move(*bytes), "", false};
}

// Two chains must never mix: a directory that holds block files is refused.
std::optional<std::string> checkBlockDirFree(const std::string& blockDir) {
  if (pathDoesNotExist(blockDir)) return std::nullopt;
  auto entries = listDirectory(blockDir);
  if (!entries) return failure(blockDir, entries.error());
  for (const DirectoryEntry& entry : *entries) {
    if (entry.name.starts_with("block_")) {
      return failure(blockDir, "already holds block files (" + entry.name + "); choose an empty directory");
    }
  }
  return std::nullopt;
}

std::string describedOriginalPath(const BuildOptions& options, std::string_view bytes) {
  return cleanPath(options.blockDir) + "_original" + std::string(detectFileType(bytes));
}

struct ChainPlan {
  DescribedImage original;
  std::string originalCopyPath;  // where a described original goes, if this run described it
  std::array<DescribedImage, kBlockCount> images;
};

std::expected<ChainPlan, std::string> planChain(const BuildOptions& options) {
  ChainPlan plan;
  auto original = loadDescribedImage(options.original, options.describe);
  if (!original) return std::unexpected(original.error());
  plan.original = std::move(*original);
  if (plan.original.described) {
    plan.originalCopyPath = describedOriginalPath(options, plan.original.bytes);
    if (!pathDoesNotExist(plan.originalCopyPath)) {
      return std::unexpected(failure(plan.originalCopyPath, "already exists; it would hold the described original"));
    }
  }
  for (std::size_t position = 0; position < kBlockCount; ++position) {
    const bool needsDescription = position > 0 && position + 1 < kBlockCount;
    auto image = needsDescription ? loadDescribedImage(options.images[position], options.describe)
                                  : loadPlainImage(options.images[position]);
    if (!image) return std::unexpected(image.error());
    plan.images[position] = std::move(*image);
  }
  if (auto busy = checkBlockDirFree(options.blockDir)) return std::unexpected(*busy);
  return plan;
}

// The bytes of each block file, encrypted as the extractor will expect.
std::expected<std::array<std::string, kBlockCount>, std::string> encryptChain(const ChainPlan& plan) {
  std::array<std::string, kBlockCount> blocks;
  blocks[0] = plan.images[0].bytes;
  DescriptionTable descriptions = {{0, plan.original.description}};
  DigestTable digests;
  for (int position = 1; position < static_cast<int>(kBlockCount); ++position) {
    const DescribedImage& image = plan.images[position];
    const auto key = buildProgressiveDecryptionKeyWithOriginalMD5s(digests, descriptions, position);
    if (!key) return std::unexpected(key.error());
    const auto encrypted = decryptWithRC4(image.bytes, *key);
    if (!encrypted) return std::unexpected(encrypted.error());
    blocks[position] = std::string(encrypted->view());
    const auto digest = md5Digest(image.bytes);
    if (!digest) return std::unexpected(digest.error());
    digests[position] = *digest;
    descriptions[position] = image.description;
  }
  return blocks;
}

std::string blockFileName(std::size_t position, std::string_view clearBytes) {
  if (position == 0) return "block_0_genesis" + std::string(detectFileType(clearBytes));
  return "block_" + std::to_string(position) + "_encrypted.bin";
}

int fail(const Console& console, const std::string& message) {
  console.printError("nft_chain_builder: " + message + "\n");
  return kExitFailure;
}

int writeChain(const Console& console, const BuildOptions& options, const ChainPlan& plan) {
  auto blocks = encryptChain(plan);
  if (!blocks) return fail(console, blocks.error());
  // Everything made from here on goes again if the run fails or is interrupted,
  // so that a second try into the same place starts clean.
  CreatedPaths created;
  if (auto made = createDirectories(cleanPath(options.blockDir), kBlockDirMode, &created); !made) {
    return fail(console, made.error());
  }

  if (!plan.originalCopyPath.empty()) {
    if (auto written = replaceFileContents(plan.originalCopyPath, plan.original.bytes, {}, WriteMode::kCreateNew,
                                           &created);
        !written) {
      return fail(console, written.error());
    }
    console.printLine("Described original written to: " + plan.originalCopyPath + " (description " +
                      maskDescription(plan.original.description) + ")");
  }
  for (std::size_t position = 0; position < kBlockCount; ++position) {
    const DescribedImage& image = plan.images[position];
    const std::string path = joinPath(options.blockDir, blockFileName(position, image.bytes));
    if (auto written = replaceFileContents(path, (*blocks)[position], {}, WriteMode::kCreateNew, &created);
        !written) {
      return fail(console, written.error());
    }
    std::string line = "Block " + std::to_string(position) + ": " + options.images[position] + " -> " + path;
    if (!image.description.empty()) {
      line += (image.described ? ", new description " : ", description ") + maskDescription(image.description);
    }
    console.printLine(line);
  }
  created.keepAll();
  const std::string original = plan.originalCopyPath.empty() ? options.original : plan.originalCopyPath;
  console.printLine("\nChain written to: " + options.blockDir);
  console.printLine("Restore it with: nft_extractor -o " + original + " -b " + options.blockDir);
  return kExitSuccess;
}

std::expected<BuildOptions, std::string> readOptions(const FlagValues& flags) {
  BuildOptions options;
  options.original = flags.textOfPair("original", "o");
  options.blockDir = flags.textOfPair("blockchain", "b");
  options.describe = flags.isOn("describe");
  options.images = flags.remaining();
  if (options.original.empty()) return std::unexpected("the original image is required (-o)");
  if (options.blockDir.empty()) return std::unexpected("the block directory is required (-b)");
  if (options.images.size() != kBlockCount) {
    return std::unexpected("six images are required, in chain order; got " + std::to_string(options.images.size()));
  }
  return options;
}

int runParsedCommandLine(std::span<const std::string> args, const Console& console) {
  const std::string program = args.empty() ? "nft_chain_builder" : args[0];
  auto flags = parseFlags(kFlags, args.empty() ? args : args.subspan(1));
  if (flags && (flags->isOn("help") || flags->isOn("h"))) {
    console.print(usageText(program));
    return kExitSuccess;
  }
  if (flags && flags->isOn("version")) {
    console.printLine("nft_chain_builder " NFT_VERSION);
    return kExitSuccess;
  }
  auto options = flags ? readOptions(*flags) : std::unexpected(flags.error());
  if (!options) {
    console.printError("nft_chain_builder: " + options.error() + "\n\n" + usageText(program));
    return kExitUsage;
  }
  auto plan = planChain(*options);
  if (!plan) return fail(console, plan.error());
  return writeChain(console, *options, *plan);
}

}  // namespace

int runNftChainBuilder(std::span<const std::string> args, const Console& console) {
  const int status = runParsedCommandLine(args, console);
  const std::string lost = lostOutputReport(console, "nft_chain_builder");
  if (lost.empty()) return status;
  console.printError(lost);
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace nft
