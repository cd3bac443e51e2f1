#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/block.h"
#include "fs/descriptor.h"
#include "util/failure.h"

namespace nft {

class Console;

/// The block directory, opened once: everything read from it is found
/// through the handle, never by its path looked up again.
struct BlockDirectory {
  std::string path;  // cleaned, for messages
  Descriptor handle;
  std::optional<uid_t> othersLink;  // someone else's link on the way (see walkToDirectory)
};

/// The blocks of a chain, and the directory they were read from, which
/// holds what else the chain keeps beside them.
struct LoadedBlocks {
  BlockDirectory directory;
  std::vector<Block> blocks;
  /// A recovery set beside them covers all of them, and showed each to be
  /// intact, or rebuilt it.
  bool provenBySet = false;
  /// The MD5 the set gives each block (by position), which the digest
  /// taken of the block as it is read must equal: the slice checks before
  /// the run are CRCs.
  std::vector<std::optional<Md5Digest>> setMd5{};
  /// The companion file's bytes, rebuilt from the set when it was damaged.
  std::optional<std::string> rebuiltCompanion{};
};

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
///
/// The blocks' MD5 digests are not taken here: no key needs them, so they
/// are taken on a second thread beside the extraction (BlockDigests).
///
/// When the directory holds a recovery set (recovery.par2 and its volumes)
/// that names these blocks, each block is checked against it once read, and
/// one that is damaged or missing is rebuilt from it, with a line on
/// `console`; of two files with the same number, the one the set names is
/// the block and the other is set aside with a warning.
struct RecoveryOptions {
  /// A further file of the directory that the set may cover, at most
  /// `companionLimit` bytes long: rebuilt too when it is there but damaged.
  std::string_view companion{};
  std::size_t companionLimit = 0;
  /// Each block rebuilt is also written back under its name, the damaged
  /// one kept in the folder "damaged".
  bool writeBack = false;
};
std::expected<LoadedBlocks, Failure> loadBlockchainFiles(const std::string& blockchainDir, const Console& console,
                                                         const RecoveryOptions& recovery = {});

}  // namespace nft
