#include "builder/block_dir_check.h"

#include "blocks/recovery_at_hand.h"
#include "chain/chain_manifest.h"
#include "fs/disk.h"

namespace nft {

std::expected<void, std::string> checkHoldsNoBlockFiles(const Descriptor& dir, const std::string& shown) {
  const auto entries = listDirectoryIn(dir, shown);
  if (!entries) return std::unexpected(shown + ": " + entries.error());
  for (const DirectoryEntry& entry : *entries) {
    if (entry.name.starts_with("block_")) {
      return std::unexpected(shown + ": already holds block files (" + entry.name + "); choose an empty directory");
    }
    // An earlier chain's recovery data or manifest beside new blocks would
    // describe blocks that are no longer there.
    if (isRecoveryFileName(entry.name) || entry.name == kManifestName) {
      return std::unexpected(shown + ": already holds an earlier chain's " + entry.name + "; choose an empty directory");
    }
  }
  return {};
}

}  // namespace nft
