#pragma once

#include <expected>
#include <string>
#include <vector>

#include "blocks/block.h"

namespace nft {

class Console;

inline constexpr std::size_t kBlockCount = 6;

/// Reads every block file of `blockchainDir` (regular entries named
/// "block_<number>_<type>"), in order of their numbers, the order of names
/// breaking ties. Names that begin with "block_" but do not scan are skipped
/// with a warning on `console`. Fails unless exactly six blocks are found,
/// or when the directory or a block file cannot be read.
std::expected<std::vector<Block>, std::string> loadBlockchainFiles(const std::string& blockchainDir,
                                                                   const Console& console);

}  // namespace nft
