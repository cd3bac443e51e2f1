#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "repair/par2_packets.h"

namespace nft {

/// The name of a set's index file, and the name a set goes by in messages:
/// its volumes are named after it and repeat it.
inline constexpr std::string_view kRecoveryIndexName = "recovery.par2";

/// One file a recovery set covers, as its packets describe it. The name is
/// the set's word, only ever compared with names found on the disk.
struct CoveredFile {
  par2::FileDescription description{};
  /// The checksums of its input slices, ceil(length / slice size) of them.
  std::vector<par2::SliceChecksum> slices{};
  /// The number of its first input slice across the whole set.
  std::size_t firstSlice = 0;
};

/// Where a recovery slice's packet lies; its digest is proved before its
/// data is used (see provedRecoveryData).
struct StoredRecoverySlice {
  std::uint32_t exponent = 0;
  std::size_t volume = 0;  // which of the files read holds it
  par2::Packet packet{};
};

/// The bytes of one file of a set, and its name in the directory.
struct SetVolume {
  std::string name{};
  std::span<const std::uint8_t> bytes{};
};

/// A recovery set assembled from the sound packets of its files: the files
/// it covers, in the order of their input slices, and the recovery slices
/// found for it, in ascending order of exponent, one candidate packet or
/// more for each, not yet proved (see provedRecoveryData).
struct RecoverySet {
  par2::Id setId{};
  std::uint64_t sliceSize = 0;
  std::vector<CoveredFile> files{};
  std::size_t inputSlices = 0;
  std::vector<StoredRecoverySlice> recovery{};

  /// The covered file named `name`, if there is one.
  const CoveredFile* fileNamed(std::string_view name) const;
  /// The distinct exponents of the recovery slices found.
  std::vector<std::uint32_t> exponents() const;
};

/// Why a set could not be used, for a warning.
struct NoSet {
  std::string reason{};
  bool outOfMemory = false;
};

/// The set that the packets of `volumes` make. The first sound Main packet
/// (whose set ID is its own digest) names the set, and packets of any
/// other set are passed over. Every file the Main packet lists for recovery
/// must have a File Description and slice checksums that agree with its
/// length; every count is bounded by the bytes read, and the slice size by
/// `largestFile`, the size of the largest file there really is beside the
/// set, before any work is done with it. Recovery slice packets are
/// scanned but not yet proved.
std::expected<RecoverySet, NoSet> assembleRecoverySet(std::span<const SetVolume> volumes, std::uint64_t largestFile);

/// The data of the recovery slice with `exponent`, from the first of its
/// packets whose digest holds; nothing when none does.
std::expected<std::optional<std::span<const std::uint8_t>>, std::string> provedRecoveryData(
    const RecoverySet& set, std::span<const SetVolume> volumes, std::uint32_t exponent);

}  // namespace nft
