/*
 * Checks a covered file's bytes against the CRC-32 and MD5 the set records for each slice,
 * counting a short last slice as padded with zeros up to the slice size. looksIntact runs only the
 * cheap CRC over every slice. heldSlices takes a slice's MD5 only after its CRC matches.
 */
#include "repair/slice_check.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "crypto/md5.h"
#include "util/crc32.h"

namespace nft {
namespace {

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr std::size_t kZeroRun = 64 * 1024;
// MD5 has no shortcut for zeros, so the padding is fed from this block in pieces of at most 64
// KiB.
const std::array<std::uint8_t, kZeroRun> kZeros{};

// The padding costs no time however long it is: zeros are added to a CRC
// by arithmetic, not fed.
std::uint32_t paddedCrc(std::span<const std::uint8_t> slice, std::uint64_t sliceSize) {
  Crc32 crc;
  crc.add(slice);
  // sliceOf never returns more than sliceSize bytes, so this difference cannot wrap.
  crc.addZeros(sliceSize - slice.size());
  return crc.value();
}

std::expected<Md5Digest, std::string> paddedMd5(std::span<const std::uint8_t> slice, std::uint64_t sliceSize) {
  auto hasher = Md5Hasher::create();
  if (!hasher) return std::unexpected(hasher.error());
  if (auto added = hasher->update(asText(slice)); !added) return std::unexpected(added.error());
  // A 100-byte slice with a 200000-byte slice size needs 199900 zeros, fed as 65536, 65536, 65536
  // and 3292.
  for (std::uint64_t left = sliceSize - slice.size(); left > 0;) {
    const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, kZeroRun));
    if (auto added = hasher->update(asText({kZeros.data(), run})); !added) return std::unexpected(added.error());
    left -= run;
  }
  return hasher->finish();
}

}  // namespace

std::span<const std::uint8_t> sliceOf(std::span<const std::uint8_t> bytes, std::size_t index, std::uint64_t sliceSize) {
  // For slice 3 with size 1000, start is 3000. A 3500-byte file gives 500 bytes, and a 3000-byte
  // file gives none.
  const std::uint64_t start = index * sliceSize;
  if (start >= bytes.size()) return {};
  return bytes.subspan(start, std::min<std::uint64_t>(sliceSize, bytes.size() - start));
}

bool looksIntact(const CoveredFile& file, std::uint64_t sliceSize, std::span<const std::uint8_t> bytes) {
  // A length mismatch settles the question before any CRC is taken.
  if (bytes.size() != file.description.length) return false;
  for (std::size_t i = 0; i < file.slices.size(); ++i) {
    if (paddedCrc(sliceOf(bytes, i, sliceSize), sliceSize) != file.slices[i].crc32) return false;
  }
  return true;
}

std::expected<std::vector<bool>, std::string> heldSlices(const CoveredFile& file, std::uint64_t sliceSize,
                                                         std::span<const std::uint8_t> bytes) {
  std::vector<bool> held;
  try {
    held.assign(file.slices.size(), false);
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to check a file's slices");
  }
  for (std::size_t i = 0; i < file.slices.size(); ++i) {
    const auto slice = sliceOf(bytes, i, sliceSize);
    // Only a file of length 0 has an empty slice tested, which is all padding. Otherwise an empty
    // slice lies past the end and stays unheld.
    if (slice.empty() && file.description.length > 0) continue;
    if (paddedCrc(slice, sliceSize) != file.slices[i].crc32) continue;
    auto md5 = paddedMd5(slice, sliceSize);
    if (!md5) return std::unexpected(md5.error());
    // A matching CRC alone does not count; the slice must also match its MD5 to be held.
    held[i] = *md5 == file.slices[i].md5;
  }
  return held;
}

}  // namespace nft
