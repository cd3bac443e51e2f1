#pragma once

#include <expected>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "util/failure.h"

namespace nft {

class Console;

inline constexpr std::size_t kBlockCount = 6;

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

}  // namespace nft
