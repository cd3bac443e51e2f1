#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "repair/recovery_set.h"

namespace nft {

/// The files a set covers as they stand beside it, in the set's order: the
/// bytes of each, or nothing for one that is missing.
struct FilesFound {
  const RecoverySet* set = nullptr;
  std::span<const SetVolume> volumes{};
  std::vector<std::optional<std::span<const std::uint8_t>>> files{};
};

/// What a look at the files found says: for each, whether it is intact
/// and, for one that is not, which of its slices are held.
struct Survey {
  std::vector<bool> intact{};
  std::vector<std::vector<bool>> held{};
  /// Slices of the set that no file holds.
  std::size_t lostSlices = 0;
  bool allIntact() const;
};

/// Looks at each file found: quickly for one that is intact, slice by
/// slice for one that is not. Bytes past the length the set gives are not
/// the file's; a file missing holds none of its slices.
std::expected<Survey, std::string> surveyFiles(const FilesFound& found);

/// Why the lost slices cannot be rebuilt: there are `lost`, and only
/// `usable` recovery slices could be brought to bear on them.
struct Shortfall {
  std::size_t lost = 0;
  std::size_t usable = 0;
};

struct RepairFailure {
  std::string reason{};              // when the work itself failed
  std::optional<Shortfall> shortfall{};  // when the set is too small for the loss
};

/// How many recovery slices rebuilt how many lost ones.
struct RepairDone {
  std::size_t rebuiltSlices = 0;
  std::size_t recoverySlicesUsed = 0;
  std::size_t recoverySlicesFound = 0;
};

/// The most slices rebuilt at once. Solving for k lost slices takes k^3
/// steps and k^2 words: a set made to lose more would tie the run up for
/// hours; real chains lose tens to a few hundred.
inline constexpr std::size_t kMostSlicesRebuilt = 2048;

/// Rebuilds every file the survey found not intact into the descriptor
/// `into` gives for it (a new, empty file; -1 to leave that file out),
/// `length` bytes as the set describes it: its held slices copied, its lost
/// ones computed from the rest and the recovery slices, whose digests are
/// proved first. Memory does not grow with the size of the files.
std::expected<RepairDone, RepairFailure> rebuildFiles(const FilesFound& found, const Survey& survey,
                                                      const std::function<int(std::size_t file)>& into);

}  // namespace nft
