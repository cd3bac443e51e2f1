#pragma once

#include <expected>
#include <string>
#include <vector>

#include "builder/chain_plan.h"
#include "chain/chain_manifest.h"
#include "fs/file_system_seams.h"

namespace nft {

class Console;

/// Where the chain went, beyond its blocks.
struct WrittenChain {
  std::string manifestPath;
  /// The recovery set's files, named as in the block directory, the index
  /// first; none with --recovery none.
  std::vector<std::string> recoveryFiles;
  /// What the recovery data can rebuild, as a sentence's end.
  std::string recoveryReach;
};

/// Writes the chain of `plan` into `blockDir` (created if missing): the
/// described original beside it if there is one, block 0 in the clear,
/// blocks 1 to 5 encrypted along the key chain, each as a new file that
/// gets its name only when complete, one line on `console` as each is
/// written; then the manifest, the SHA-256 of each image under the name
/// the extractor will give it, in sha256sum's format; then, unless the
/// request says none, PAR2 recovery data over the blocks and the manifest.
/// If anything fails or the run is interrupted, every file and directory
/// made here is removed. Every directory and file is made with
/// `seams`, the copies that prove an image's bytes too.
std::expected<WrittenChain, std::string> writeChain(const ChainPlan& plan, const ChainRequest& request,
                                                   const Console& console, const FileSystemSeams& seams = {});

}  // namespace nft
