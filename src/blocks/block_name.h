#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nft {

struct BlockName {
  std::int64_t index;
  std::string blockType;
};

/// Reads a name of the form "block_<number>_<type word>":
///  - after "block_", white space, then at most one sign and one or more
///    decimal digits that fit a signed 64-bit integer;
///  - "_" right after the digits;
///  - white space, then the type word: the non-empty run of characters up to
///    the next white space; anything after it is ignored.
/// White space is the Unicode set; a line feed where white space is skipped
/// fails the scan. Returns nothing when the name does not scan.
std::optional<BlockName> scanBlockName(std::string_view name);

}  // namespace nft
