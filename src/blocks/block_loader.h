#pragma once

#include <expected>
#include <string>
#include <vector>

#include "blocks/block.h"

namespace nft {

class Console;

inline constexpr std::size_t kBlockCount = 6;

/// Reads the block files of `blockchainDir` (entries named
/// "block_<number>_<type>"), in order of their numbers, the order of names
/// breaking ties. Names that begin with "block_" but do not scan are skipped
/// with a warning on `console`. The names are counted before any file is
/// read: fails unless exactly six blocks are found, then when the directory
/// or a block file cannot be read, or a block file is not a regular file.
std::expected<std::vector<Block>, std::string> loadBlockchainFiles(const std::string& blockchainDir,
                                                                   const Console& console);

}  // namespace nft
