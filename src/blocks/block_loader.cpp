#include "blocks/block_loader.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "blocks/block_name.h"
#include "cli/console.h"
#include "crypto/md5_lanes.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"

namespace nft {

namespace {

// A block file known by its name, not yet read.
struct ListedBlock {
  std::string filename;
  BlockName name;
};

// Asks the kernel to start reading every block now, so that the disk works
// while the first ones are hashed. Anything but a regular file is left for
// the loading to refuse, unopened: opening a device can have effects of its own.
void readAhead(const std::string& blockchainDir, const std::vector<ListedBlock>& listed) {
  for (const ListedBlock& block : listed) {
    const auto input = openInput(joinPath(blockchainDir, block.filename), InputKind::kRegularFile);
    if (input) ::posix_fadvise(input->fd.get(), 0, 0, POSIX_FADV_WILLNEED);
  }
}

std::expected<Block, std::string> loadBlock(const std::string& blockchainDir, ListedBlock listed) {
  const std::string fullPath = joinPath(blockchainDir, listed.filename);
  auto data = readWholeFile(fullPath, InputKind::kRegularFile);
  if (!data) return std::unexpected("failed to read block file " + fullPath + ": " + data.error());
  Block block;
  block.Index = listed.name.index;
  block.Filename = std::move(listed.filename);
  block.Data = std::move(*data);
  block.IsEncrypted = listed.name.blockType.find("encrypted") != std::string::npos;
  return block;
}

// The digests of all blocks in one pass: they are independent of each other.
std::expected<void, std::string> recordDigests(const std::string& blockchainDir, std::vector<Block>& blocks) {
  std::vector<std::string_view> contents;
  for (const Block& block : blocks) contents.push_back(block.Data.view());
  auto digests = md5DigestsOf(contents);
  if (!digests) return std::unexpected(digests.error());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (!blocks[k].Data.intact()) {
      return std::unexpected("block file " + joinPath(blockchainDir, blocks[k].Filename) +
                             " was cut short while being read");
    }
    blocks[k].MD5Hash = (*digests)[k];
  }
  return {};
}

}  // namespace

std::expected<std::vector<Block>, std::string> loadBlockchainFiles(const std::string& blockchainDir,
                                                                   const Console& console) {
  auto entries = listDirectory(blockchainDir);
  if (!entries) return std::unexpected("failed to read blockchain directory: " + entries.error());

  // Names first: a directory crowded with block files costs no reading.
  std::vector<ListedBlock> listed;
  for (const DirectoryEntry& entry : *entries) {
    if (entry.isDirectory || !entry.name.starts_with("block_")) continue;
    std::optional<BlockName> name = scanBlockName(entry.name);
    if (!name) {
      console.print("Warning: Could not parse filename " + entry.name + ", skipping\n");
      continue;
    }
    listed.push_back({entry.name, std::move(*name)});
  }
  std::ranges::stable_sort(listed, {}, [](const ListedBlock& block) { return block.name.index; });
  if (listed.size() != kBlockCount) {
    return std::unexpected("expected 6 blocks, found " + std::to_string(listed.size()));
  }

  readAhead(blockchainDir, listed);
  std::vector<Block> blocks;
  for (ListedBlock& block : listed) {
    auto loaded = loadBlock(blockchainDir, std::move(block));
    if (!loaded) return std::unexpected(loaded.error());
    blocks.push_back(std::move(*loaded));
  }
  if (auto recorded = recordDigests(blockchainDir, blocks); !recorded) return std::unexpected(recorded.error());
  return blocks;
}

}  // namespace nft
