#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "blocks/block_digests.h"
#include "fs/descriptor.h"
#include "util/failure.h"

namespace nft {

class Console;

/// Reads the block files of `blockchainDir` (entries named
/// "block_<number>_<type>"), in order of their numbers, the order of names
/// breaking ties. Entries are taken in order of name: one that begins with
/// "block_" but does not scan is skipped with a warning on `console`, and
/// the first block file that cannot be read ends the loading, so that no
/// warning is printed for a name after it. Fails, reporting
/// kInvalidBlockchain, on that, on a directory that cannot be read, or
/// unless exactly six blocks are found.
///
/// No byte of any file is read unless there are six, and nothing but a
/// regular file is ever opened for reading: which entry would end the
/// loading is found from names and file types first.
std::expected<std::vector<Block>, Failure> loadBlockchainFiles(const std::string& blockchainDir,
                                                               const Console& console);

/// The block directory, opened once: everything read from it is found
/// through the handle, never by its path looked up again.
struct BlockDirectory {
  std::string path;  // cleaned, for messages
  Descriptor handle;
  std::optional<uid_t> othersLink;  // someone else's link on the way (see walkToDirectory)
};

/// Blocks whose stored digests are still being taken.
struct LoadedBlocks {
  BlockDirectory directory;  // what else the chain keeps there is read from it too
  std::vector<Block> blocks;
  BlockDigests digests;  // after `blocks`, so that it is done with them before they go
};

/// The same, except that the blocks' MD5 digests are taken on a second
/// thread beside what the run does next, and finishLoading() waits for
/// them: a block cut short while they are taken fails the loading then.
/// When some block is not wholly in memory, they are taken just behind
/// where the run tells `digests.read()` it has read the blocks.
std::expected<LoadedBlocks, Failure> loadBlockchainFilesDigestingBeside(const std::string& blockchainDir,
                                                                         const Console& console);

/// Waits for the digests of `loaded` and records them; fails as the
/// loading does when a block was cut short meanwhile.
std::expected<void, Failure> finishLoading(LoadedBlocks& loaded);

}  // namespace nft
