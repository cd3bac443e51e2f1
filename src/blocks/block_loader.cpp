#include "blocks/block_loader.h"

#include <algorithm>

#include "blocks/block_name.h"
#include "cli/console.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"

namespace nft {

namespace {

std::expected<Block, std::string> loadBlock(const std::string& blockchainDir,
                                            const std::string& filename, BlockName name) {
  const std::string fullPath = joinPath(blockchainDir, filename);
  auto data = readWholeFile(fullPath);
  if (!data) return std::unexpected("failed to read block file " + fullPath + ": " + data.error());
  auto digest = md5Digest(data->view());
  if (!digest) return std::unexpected(digest.error());
  if (!data->intact()) return std::unexpected("block file " + fullPath + " was cut short while being read");

  Block block;
  block.Index = name.index;
  block.Filename = filename;
  block.Data = std::move(*data);
  block.MD5Hash = *digest;
  block.IsEncrypted = name.blockType.find("encrypted") != std::string::npos;
  return block;
}

}  // namespace

std::expected<std::vector<Block>, std::string> loadBlockchainFiles(const std::string& blockchainDir,
                                                                   const Console& console) {
  auto entries = listDirectory(blockchainDir);
  if (!entries) return std::unexpected("failed to read blockchain directory: " + entries.error());

  std::vector<Block> blocks;
  for (const DirectoryEntry& entry : *entries) {
    if (entry.isDirectory || !entry.name.starts_with("block_")) continue;
    std::optional<BlockName> name = scanBlockName(entry.name);
    if (!name) {
      console.print("Warning: Could not parse filename " + entry.name + ", skipping\n");
      continue;
    }
    auto block = loadBlock(blockchainDir, entry.name, std::move(*name));
    if (!block) return std::unexpected(block.error());
    blocks.push_back(std::move(*block));
  }

  std::ranges::stable_sort(blocks, {}, &Block::Index);
  if (blocks.size() != kBlockCount) {
    return std::unexpected("expected 6 blocks, found " + std::to_string(blocks.size()));
  }
  return blocks;
}

}  // namespace nft
