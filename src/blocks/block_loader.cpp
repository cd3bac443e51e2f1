#include "blocks/block_loader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <optional>

#include "blocks/block_name.h"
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
  auto data = readWholeFileIn(dir.handle, listed.filename, joinPath(dir.path, listed.filename),
                              InputKind::kRegularFile, dir.othersLink);
  if (!data) return std::unexpected(data.error());
  Block block;
  block.Index = listed.name.index;
  block.Filename = listed.filename;
  block.Data = std::move(*data);
  block.IsEncrypted = listed.name.blockType.find("encrypted") != std::string::npos;
  return block;
}

// Reads the six blocks of `listing`, in the order of the listing, and sorts
// them by number; on failure, the warnings up to the block that failed.
std::expected<LoadedBlocks, Failure> readBlocks(BlockDirectory dir, const Listing& listing, const Console& console) {
  std::vector<Block> blocks;
  for (const ListedBlock& listed : listing.blocks) {
    auto loaded = loadBlock(dir, listed);
    if (!loaded) {
      printWarnings(console, listing, listed.entry);
      return loadingFailure(loaded.error());
    }
    blocks.push_back(std::move(*loaded));
  }
  std::ranges::stable_sort(blocks, {}, &Block::Index);
  printWarnings(console, listing);
  return LoadedBlocks{std::move(dir), std::move(blocks)};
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

std::expected<LoadedBlocks, Failure> loadBlockchainFiles(const std::string& blockchainDir, const Console& console) {
  auto dir = openBlockDirectory(blockchainDir);
  auto entries = dir ? listDirectoryIn(dir->handle, dir->path) : std::unexpected(dir.error());
  if (!entries) return loadingFailure("failed to read blockchain directory: " + entries.error());

  const Listing listing = listBlocks(*dir, *entries);
  if (listing.unreadableEntry) {
    printWarnings(console, listing, listing.unreadableEntry);
    return loadingFailure(listing.unreadableCause);
  }
  if (listing.blocks.size() != kBlockCount) {
    printWarnings(console, listing);
    return loadingFailure(countCause(listing.blocks));
  }
  return readBlocks(std::move(*dir), listing, console);
}

}  // namespace nft
