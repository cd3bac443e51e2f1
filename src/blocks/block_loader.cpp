#include "blocks/block_loader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>

#include "blocks/block_name.h"
#include "blocks/block_repair.h"
#include "blocks/recovery_at_hand.h"
#include "console/console.h"
#include "fs/directory_walk.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"
#include "util/quote.h"

namespace nft {

namespace {

// A block file known by its name, not yet read.
struct ListedBlock {
  std::size_t entry;  // its place in the directory listing
  std::string filename;
  BlockName name;
};

// A name that begins with "block_" but does not scan.
struct NameWarning {
  std::size_t entry;
  std::string filename;
};

// What names and file types alone tell, in the order of the listing: the
// block files, the names to warn about, and the first block file that
// cannot be read, where the loading stops.
struct Listing {
  std::vector<ListedBlock> blocks;
  std::vector<NameWarning> warnings;
  std::optional<std::size_t> unreadableEntry;
  std::string unreadableCause;
};

Listing listBlocks(const BlockDirectory& dir, const std::vector<DirectoryEntry>& entries) {
  Listing listing;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const DirectoryEntry& entry = entries[k];
    if (entry.isDirectory || !entry.name.starts_with("block_")) continue;
    std::optional<BlockName> name = scanBlockName(entry.name);
    if (!name) {
      listing.warnings.push_back({k, entry.name});
      continue;
    }
    const std::string fullPath = joinPath(dir.path, entry.name);
    if (auto reason = whyNotReadableIn(dir.handle, entry.name)) {
      listing.unreadableEntry = k;
      listing.unreadableCause = "cannot read block file " + quotedIfUnclear(fullPath) + ": " + *reason;
      return listing;
    }
    listing.blocks.push_back({k, entry.name, std::move(*name)});
  }
  return listing;
}

// The warnings for the names listed before `entry` (all of them without one).
void printWarnings(const Console& console, const Listing& listing, std::optional<std::size_t> entry = {}) {
  for (const NameWarning& warning : listing.warnings) {
    if (entry && warning.entry >= *entry) break;
    console.print("Warning: Could not parse filename " + warning.filename + ", skipping\n");
  }
}

// Says what was counted, so that the user sees which file is extra or missing.
std::string countCause(const std::vector<ListedBlock>& blocks) {
  std::string cause = "expected 6 blocks, found " + std::to_string(blocks.size());
  if (blocks.empty()) return cause + ": no file is named block_<number>_<type>";
  std::map<std::int64_t, const ListedBlock*> byNumber;
  for (const ListedBlock& block : blocks) {
    auto [first, fresh] = byNumber.emplace(block.name.index, &block);
    if (!fresh && blocks.size() > kBlockCount) {
      return cause + ": " + quotedIfUnclear(first->second->filename) + " and " + quotedIfUnclear(block.filename) +
             " both have number " + std::to_string(block.name.index);
    }
  }
  constexpr std::size_t kNumbersShown = 12;
  cause += ": numbers ";
  std::size_t shown = 0;
  for (const auto& [number, block] : byNumber) {
    if (shown == kNumbersShown) return cause + " and " + std::to_string(byNumber.size() - shown) + " more";
    cause += (shown++ == 0 ? "" : ", ") + std::to_string(number);
  }
  return cause;
}

std::expected<Block, std::string> loadBlock(const BlockDirectory& dir, const ListedBlock& listed) {
  // The run reads each block a piece at a time through a descriptor of its own.
  auto data = readWholeFileIn(dir.handle, listed.filename, joinPath(dir.path, listed.filename),
                              InputKind::kRegularFile, dir.othersLink, /*keepDescriptor=*/true);
  if (!data) return std::unexpected(data.error());
  Block block;
  block.Index = listed.name.index;
  block.Filename = listed.filename;
  block.Data = std::move(*data);
  block.IsEncrypted = listed.name.blockType.find("encrypted") != std::string::npos;
  return block;
}

// What a recovery set beside the blocks changes in the listing: the blocks
// it names that are missing, and the files set aside for the one it names.
struct SetReading {
  std::optional<RecoveryAtHand> recovery;
  std::vector<MissingBlock> missing;
  std::vector<std::string> setAside;
  std::vector<std::string> warnings;
};

// The largest of the listed files, which no sound slice size exceeds, and
// their sum, which bounds the recovery data there can be for them.
struct ListedSizes {
  std::uint64_t largest = 0;
  std::uint64_t total = 0;
};

ListedSizes sizesListed(const BlockDirectory& dir, const Listing& listing) {
  ListedSizes sizes;
  for (const ListedBlock& listed : listing.blocks) {
    struct stat status{};
    if (::fstatat(dir.handle.get(), listed.filename.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
      const auto size = static_cast<std::uint64_t>(status.st_size);
      sizes.largest = std::max(sizes.largest, size);
      sizes.total += size;
    }
  }
  return sizes;
}

// par2 repairs a block in place and keeps the damaged bytes as NAME.1
// beside it: of the files with one number, the one the set names is the block.
void keepTheNamedOfEachNumber(Listing& listing, const RecoverySet& set, SetReading& reading) {
  std::map<std::int64_t, std::vector<std::size_t>> byNumber;
  for (std::size_t k = 0; k < listing.blocks.size(); ++k) byNumber[listing.blocks[k].name.index].push_back(k);
  std::vector<bool> drop(listing.blocks.size(), false);
  for (const auto& [number, places] : byNumber) {
    if (places.size() < 2) continue;
    const auto named = std::ranges::count_if(places, [&](std::size_t k) {
      return set.fileNamed(listing.blocks[k].filename) != nullptr;
    });
    if (named != 1) continue;
    for (const std::size_t k : places) drop[k] = set.fileNamed(listing.blocks[k].filename) == nullptr;
  }
  std::vector<ListedBlock> kept;
  for (std::size_t k = 0; k < listing.blocks.size(); ++k) {
    if (drop[k]) {
      reading.setAside.push_back(listing.blocks[k].filename);
    } else {
      kept.push_back(std::move(listing.blocks[k]));
    }
  }
  listing.blocks = std::move(kept);
}

// The blocks the set names that are not in the directory, to be rebuilt. A
// name from the set is only compared with block names, never opened.
void findMissing(const Listing& listing, const RecoverySet& set, SetReading& reading) {
  for (const CoveredFile& file : set.files) {
    const std::string& name = file.description.name;
    if (name.find('/') != std::string::npos) continue;
    const std::optional<BlockName> scanned = scanBlockName(name);
    if (!scanned) continue;
    const bool listed = std::ranges::any_of(listing.blocks, [&](const ListedBlock& block) {
      return block.filename == name || block.name.index == scanned->index;
    });
    const bool already = std::ranges::any_of(reading.missing, [&](const MissingBlock& missing) {
      return missing.index == scanned->index;
    });
    if (listed || already) continue;
    reading.missing.push_back({.index = scanned->index,
                               .filename = name,
                               .isEncrypted = scanned->blockType.find("encrypted") != std::string::npos});
  }
}

// Reads the recovery set beside the blocks, if there is one, and squares
// the listing with it. A set that names none of the blocks is another
// chain's, and changes nothing.
std::expected<SetReading, Failure> readSet(const BlockDirectory& dir, const std::vector<DirectoryEntry>& entries,
                                           Listing& listing) {
  SetReading reading;
  const ListedSizes sizes = sizesListed(dir, listing);
  auto recovery = findRecoverySet(dir.handle, dir.path, entries, sizes.largest, sizes.total, reading.warnings);
  if (!recovery) return loadingFailure(recovery.error());
  if (!*recovery) return reading;
  const RecoverySet& set = (*recovery)->set;
  const bool namesABlock = std::ranges::any_of(listing.blocks, [&](const ListedBlock& block) {
    return set.fileNamed(block.filename) != nullptr;
  });
  if (!namesABlock) {
    reading.warnings.push_back(std::string(kRecoveryIndexName) + " names none of these blocks, so it is not used");
    return reading;
  }
  keepTheNamedOfEachNumber(listing, set, reading);
  findMissing(listing, set, reading);
  // A set that names more blocks than the chain lacks (another file of the
  // directory that it covered too) makes no block missing.
  if (listing.blocks.size() + reading.missing.size() != kBlockCount) reading.missing.clear();
  reading.recovery = std::move(*recovery);
  return reading;
}

void printSetWarnings(const Console& console, const SetReading& reading) {
  for (const std::string& name : reading.setAside) {
    console.printLine("Warning: " + quotedIfUnclear(name) + " is not in " + std::string(kRecoveryIndexName) +
                      ", skipping");
  }
  for (const std::string& warning : reading.warnings) console.printLine("Warning: " + warning);
}

// Reads the blocks of `listing`, in the order of the listing, rebuilds what
// the set says is damaged or missing, and sorts them by number; on failure,
// the warnings up to the block that failed.
std::expected<LoadedBlocks, Failure> readBlocks(BlockDirectory dir, const Listing& listing, SetReading reading,
                                                const RecoveryOptions& options, const Console& console) {
  std::vector<Block> blocks;
  std::optional<std::string> rebuiltCompanion;
  for (const ListedBlock& listed : listing.blocks) {
    auto loaded = loadBlock(dir, listed);
    if (!loaded) {
      printWarnings(console, listing, listed.entry);
      return loadingFailure(loaded.error());
    }
    blocks.push_back(std::move(*loaded));
  }
  printWarnings(console, listing);
  printSetWarnings(console, reading);
  if (reading.recovery) {
    auto repaired = repairBlocks(*reading.recovery, blocks, reading.missing, dir.handle, dir.path, options, console);
    if (!repaired) return std::unexpected(repaired.error());
    if (!repaired->setUsed) {
      // Without the set, the blocks it named as missing are simply missing.
      if (!reading.missing.empty()) return loadingFailure(countCause(listing.blocks));
      reading.recovery.reset();
    }
    rebuiltCompanion = std::move(repaired->rebuiltCompanion);
  }
  if (blocks.size() != kBlockCount) return loadingFailure(countCause(listing.blocks));
  std::ranges::stable_sort(blocks, {}, &Block::Index);
  std::vector<std::optional<Md5Digest>> setMd5(blocks.size());
  for (std::size_t p = 0; p < blocks.size() && reading.recovery; ++p) {
    if (const CoveredFile* file = reading.recovery->set.fileNamed(blocks[p].Filename)) {
      setMd5[p] = file->description.fullMd5;
    }
  }
  const bool proven = std::ranges::all_of(setMd5, [](const auto& md5) { return md5.has_value(); });
  return LoadedBlocks{.directory = std::move(dir),
                      .blocks = std::move(blocks),
                      .provenBySet = proven,
                      .setMd5 = std::move(setMd5),
                      .rebuiltCompanion = std::move(rebuiltCompanion)};
}

// The directory as the path cleaned by text names it: "a/link/../b" is
// "a/b", as in the name of every file read from it.
std::expected<BlockDirectory, std::string> openBlockDirectory(const std::string& blockchainDir) {
  const std::string path = cleanPath(blockchainDir);
  auto walked = walkToDirectory(path, blockchainDir);
  if (!walked) return std::unexpected(walked.error());
  return BlockDirectory{path, std::move(walked->handle), walked->othersLink};
}

}  // namespace

std::expected<LoadedBlocks, Failure> loadBlockchainFiles(const std::string& blockchainDir, const Console& console,
                                                         const RecoveryOptions& recovery) {
  auto dir = openBlockDirectory(blockchainDir);
  auto entries = dir ? listDirectoryIn(dir->handle, dir->path) : std::unexpected(dir.error());
  if (!entries) return loadingFailure("failed to read blockchain directory: " + entries.error());

  Listing listing = listBlocks(*dir, *entries);
  if (listing.unreadableEntry) {
    printWarnings(console, listing, listing.unreadableEntry);
    return loadingFailure(listing.unreadableCause);
  }
  auto reading = readSet(*dir, *entries, listing);
  if (!reading) return std::unexpected(reading.error());
  if (listing.blocks.size() + reading->missing.size() != kBlockCount) {
    printWarnings(console, listing);
    printSetWarnings(console, *reading);
    return loadingFailure(countCause(listing.blocks));
  }
  return readBlocks(std::move(*dir), listing, std::move(*reading), recovery, console);
}

}  // namespace nft
