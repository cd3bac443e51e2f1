#include "repair/recovery_set.h"

#include <algorithm>
#include <new>
#include <variant>

#include "repair/par2_reader.h"
#include "repair/reed_solomon.h"

namespace nft {
namespace {

struct FoundPacket {
  std::size_t volume = 0;
  par2::Packet packet{};
};

std::span<const std::uint8_t> bodyOf(std::span<const std::uint8_t> bytes, const par2::Packet& packet) {
  return bytes.subspan(packet.offset + par2::kHeaderSize, packet.length - par2::kHeaderSize);
}

std::expected<std::vector<FoundPacket>, NoSet> scanVolumes(std::span<const SetVolume> volumes) {
  std::vector<FoundPacket> found;
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    auto scanned = par2::scanPackets(volumes[v].bytes, {.deferRecoveryData = true});
    if (!scanned) return std::unexpected(NoSet{.reason = scanned.error(), .outOfMemory = true});
    for (auto& packet : scanned->packets) found.push_back({v, std::move(packet)});
  }
  return found;
}

// The first Main packet whose set ID is the digest of its own body, as a
// set ID must be: a Main packet of another set, or one that was tampered
// with and hashed again, names no set.
std::expected<const FoundPacket*, NoSet> mainOf(std::span<const SetVolume> volumes,
                                                const std::vector<FoundPacket>& found) {
  for (const FoundPacket& candidate : found) {
    if (!std::holds_alternative<par2::Main>(candidate.packet.body)) continue;
    auto id = par2::recoverySetId(bodyOf(volumes[candidate.volume].bytes, candidate.packet));
    if (!id) return std::unexpected(NoSet{.reason = id.error(), .outOfMemory = false});
    if (*id == candidate.packet.setId) return &candidate;
  }
  return std::unexpected(NoSet{.reason = "no sound Main packet", .outOfMemory = false});
}

template <typename Body>
const Body* firstFor(const std::vector<FoundPacket>& found, const par2::Id& setId, const par2::Id& fileId) {
  for (const FoundPacket& candidate : found) {
    if (candidate.packet.setId != setId) continue;
    const auto* body = std::get_if<Body>(&candidate.packet.body);
    if (body != nullptr && body->fileId == fileId) return body;
  }
  return nullptr;
}

// The number of slices a file of `length` bytes has, when it is at most `limit`.
std::optional<std::uint64_t> sliceCount(std::uint64_t length, std::uint64_t sliceSize, std::uint64_t limit) {
  const std::uint64_t count = length / sliceSize + (length % sliceSize != 0 ? 1 : 0);
  if (count > limit) return std::nullopt;
  return count;
}

NoSet malformed(std::string reason) { return NoSet{.reason = std::move(reason), .outOfMemory = false}; }

// A file's ID is the digest of what its description says of it, so a
// description cannot claim another file's place; and no file or name comes
// twice, since each stands for one file on the disk.
std::expected<void, NoSet> checkDescription(const RecoverySet& set, const par2::FileDescription& description) {
  auto id = par2::fileId(description.first16KiBMd5, description.length, description.name);
  if (!id) return std::unexpected(malformed(id.error()));
  if (*id != description.fileId) return std::unexpected(malformed("a file's ID is not the one its description makes"));
  for (const CoveredFile& file : set.files) {
    if (file.description.fileId == description.fileId || file.description.name == description.name) {
      return std::unexpected(malformed("it lists one file twice"));
    }
  }
  return {};
}

std::expected<void, NoSet> addCoveredFiles(RecoverySet& set, const par2::Main& main,
                                           const std::vector<FoundPacket>& found) {
  for (const par2::Id& fileId : main.recoveryFileIds) {
    const auto* description = firstFor<par2::FileDescription>(found, set.setId, fileId);
    const auto* checksums = firstFor<par2::SliceChecksums>(found, set.setId, fileId);
    if (description == nullptr || checksums == nullptr) {
      return std::unexpected(NoSet{.reason = "a file it covers has no sound description", .outOfMemory = false});
    }
    if (auto sound = checkDescription(set, *description); !sound) return std::unexpected(sound.error());
    // The checksums are real bytes, so their count bounds the length.
    const auto count = sliceCount(description->length, set.sliceSize, kMaxPar2InputSlices - set.inputSlices);
    if (!count || *count != checksums->slices.size()) {
      return std::unexpected(NoSet{.reason = "a file's length and its slice checksums disagree", .outOfMemory = false});
    }
    set.files.push_back({.description = *description, .slices = checksums->slices, .firstSlice = set.inputSlices});
    set.inputSlices += checksums->slices.size();
  }
  return {};
}

// A recovery slice taken on the word of its header has an unproved length:
// one that is not the slice size is damaged, and can have hidden the
// packets after it. Such a volume is scanned again, every packet proved.
std::expected<void, NoSet> rescanWhereLengthsLie(std::span<const SetVolume> volumes, std::vector<FoundPacket>& found,
                                                 std::uint64_t sliceSize) {
  for (std::size_t v = 0; v < volumes.size(); ++v) {
    const bool lies = std::ranges::any_of(found, [&](const FoundPacket& candidate) {
      const auto* slice = std::get_if<par2::RecoverySlice>(&candidate.packet.body);
      return candidate.volume == v && slice != nullptr && !candidate.packet.verified && slice->data.size() != sliceSize;
    });
    if (!lies) continue;
    auto scanned = par2::scanPackets(volumes[v].bytes);
    if (!scanned) return std::unexpected(NoSet{.reason = scanned.error(), .outOfMemory = true});
    std::erase_if(found, [v](const FoundPacket& candidate) { return candidate.volume == v; });
    for (auto& packet : scanned->packets) found.push_back({v, std::move(packet)});
  }
  return {};
}

void addRecoverySlices(RecoverySet& set, const std::vector<FoundPacket>& found) {
  for (const FoundPacket& candidate : found) {
    if (candidate.packet.setId != set.setId) continue;
    const auto* slice = std::get_if<par2::RecoverySlice>(&candidate.packet.body);
    if (slice == nullptr || slice->data.size() != set.sliceSize) continue;
    set.recovery.push_back({.exponent = slice->exponent, .volume = candidate.volume, .packet = candidate.packet});
  }
  std::ranges::stable_sort(set.recovery, {}, &StoredRecoverySlice::exponent);
}

std::expected<RecoverySet, NoSet> assemble(std::span<const SetVolume> volumes, std::uint64_t largestFile) {
  auto found = scanVolumes(volumes);
  if (!found) return std::unexpected(found.error());
  auto main = mainOf(volumes, *found);
  if (!main) return std::unexpected(main.error());
  const auto& mainBody = std::get<par2::Main>((*main)->packet.body);
  // Nothing sound is sliced coarser than the largest file there is: such a
  // slice size only makes work (padding to hash, stripes to walk).
  if (mainBody.sliceSize > largestFile + 4) {
    return std::unexpected(NoSet{.reason = "its slice size is larger than any file beside it", .outOfMemory = false});
  }
  RecoverySet set;
  set.setId = (*main)->packet.setId;
  set.sliceSize = mainBody.sliceSize;
  const par2::Main mainCopy = mainBody;  // `found` changes below
  if (auto rescanned = rescanWhereLengthsLie(volumes, *found, set.sliceSize); !rescanned) {
    return std::unexpected(rescanned.error());
  }
  if (auto added = addCoveredFiles(set, mainCopy, *found); !added) return std::unexpected(added.error());
  addRecoverySlices(set, *found);
  return set;
}

}  // namespace

const CoveredFile* RecoverySet::fileNamed(std::string_view name) const {
  for (const CoveredFile& file : files) {
    if (file.description.name == name) return &file;
  }
  return nullptr;
}

std::vector<std::uint32_t> RecoverySet::exponents() const {
  std::vector<std::uint32_t> distinct;
  for (const StoredRecoverySlice& slice : recovery) {
    if (distinct.empty() || distinct.back() != slice.exponent) distinct.push_back(slice.exponent);
  }
  return distinct;
}

std::expected<RecoverySet, NoSet> assembleRecoverySet(std::span<const SetVolume> volumes, std::uint64_t largestFile) {
  try {
    return assemble(volumes, largestFile);
  } catch (const std::bad_alloc&) {
    return std::unexpected(NoSet{.reason = "no memory to read the recovery set", .outOfMemory = true});
  }
}

std::expected<std::optional<std::span<const std::uint8_t>>, std::string> provedRecoveryData(
    const RecoverySet& set, std::span<const SetVolume> volumes, std::uint32_t exponent) {
  for (const StoredRecoverySlice& slice : set.recovery) {
    if (slice.exponent != exponent || slice.volume >= volumes.size()) continue;
    const auto& data = std::get<par2::RecoverySlice>(slice.packet.body).data;
    if (slice.packet.verified) return data;
    const auto bytes = volumes[slice.volume].bytes;
    auto holds = par2::verifyPacket(bytes, slice.packet);
    if (!holds) return std::unexpected(holds.error());
    if (*holds) return data;
  }
  return std::nullopt;
}

}  // namespace nft
