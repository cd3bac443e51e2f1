#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nft {

/// A file of recovery slices: `count` of them, from the `first`th on.
struct RecoveryVolume {
  std::size_t first = 0;
  std::size_t count = 0;
  std::string name;
};

/// Splits `slices` recovery slices into files of 1, 2, 4, ... slices, the
/// last taking what is left, as par2 does by default: a file whose first
/// slices are enough can be read without the larger ones. Each is named
/// BASE.volFIRST+COUNT.par2, both numbers zero-padded to one width across
/// the set (FIRST to the digits of `slices`, COUNT to those of the largest
/// count), which par2 looks for beside BASE.par2.
std::vector<RecoveryVolume> recoveryVolumes(std::string_view base, std::size_t slices);

}  // namespace nft
