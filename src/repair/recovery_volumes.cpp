/*
 * Splits the recovery slices into runs that double in size, then names each volume from its first
 * slice and its count, with each number padded to one width across the whole set.
 */
#include "repair/recovery_volumes.h"

#include <algorithm>

namespace nft {
namespace {

std::size_t digitsOf(std::size_t n) {
  std::size_t digits = 1;
  for (; n >= 10; n /= 10) ++digits;
  return digits;
}

std::string zeroPadded(std::size_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  return std::string(width - std::min(width, digits.size()), '0') + digits;
}

}  // namespace

std::vector<RecoveryVolume> recoveryVolumes(std::string_view base, std::size_t slices) {
  std::vector<RecoveryVolume> volumes;
  std::size_t largest = 0;
  // With 10 slices the runs start at 0, 1, 3 and 7 and hold 1, 2, 4 and 3 slices, so the names are
  // vol00+1, vol01+2, vol03+4 and vol07+3.
  for (std::size_t first = 0, size = 1; first < slices; first += size, size *= 2) {
    const std::size_t count = std::min(size, slices - first);
    volumes.push_back({.first = first, .count = count, .name = {}});
    largest = std::max(largest, count);
  }
  for (RecoveryVolume& volume : volumes) {
    volume.name = std::string(base) + ".vol" + zeroPadded(volume.first, digitsOf(slices)) + "+" +
                  zeroPadded(volume.count, digitsOf(largest)) + ".par2";
  }
  return volumes;
}

}  // namespace nft
