#include "builder/block_dir_check.h"

#include "fs/disk.h"

namespace nft {

std::expected<void, std::string> checkHoldsNoBlockFiles(const Descriptor& dir, const std::string& shown) {
  const auto entries = listDirectoryIn(dir, shown);
  if (!entries) return std::unexpected(shown + ": " + entries.error());
  for (const DirectoryEntry& entry : *entries) {
    if (entry.name.starts_with("block_")) {
      return std::unexpected(shown + ": already holds block files (" + entry.name + "); choose an empty directory");
    }
  }
  return {};
}

}  // namespace nft
