#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "repair/recovery_set.h"

namespace nft {

/// The bytes of slice `index` of a file whose bytes are `bytes`: short for
/// the last slice, empty past the end.
std::span<const std::uint8_t> sliceOf(std::span<const std::uint8_t> bytes, std::size_t index, std::uint64_t sliceSize);

/// True when `bytes` are as long as the set says `file` is and each slice's
/// CRC-32 is the one the set gives: the quick look, made on every run, that
/// tells an intact file from a damaged one. (The whole file's MD5, which
/// the run takes anyway, confirms it later.)
bool looksIntact(const CoveredFile& file, std::uint64_t sliceSize, std::span<const std::uint8_t> bytes);

/// For each slice of `file`, whether `bytes` hold it: its CRC-32 and MD5
/// are the set's, the bytes past their end counting as zeros as the set
/// pads the last slice. A slice wholly past the end of `bytes` is not held.
std::expected<std::vector<bool>, std::string> heldSlices(const CoveredFile& file, std::uint64_t sliceSize,
                                                         std::span<const std::uint8_t> bytes);

}  // namespace nft
