#include "blocks/recovery_at_hand.h"

#include <algorithm>

#include "fs/path.h"
#include "util/quote.h"

namespace nft {
namespace {

// Mapped, not copied: volumes can be as large as blocks, and an intact
// chain reads only their index packets. No recovery data is more than twice
// what it covers (and a little for its index): a larger file is not one,
// and scanning it would cost time for nothing.
std::expected<FileContents, std::string> readRecoveryFile(const Descriptor& dir, const std::string& dirPath,
                                                          const std::string& name, std::uint64_t coveredBytes,
                                                          PermissionLimit& limit) {
  auto input = openInputIn(dir, name, joinPath(dirPath, name), InputKind::kRegularFile, LinkAtName::kRefuse);
  if (!input) return std::unexpected(input.error());
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(input->status.st_size, 0));
  if (size > 2 * coveredBytes + (std::uint64_t{1} << 20)) return std::unexpected("larger than any recovery data here");
  auto contents = FileContents::map(input->fd.get(), static_cast<std::size_t>(size), /*populate=*/false);
  if (!contents) return std::unexpected(contents.error());
  limit = PermissionLimit::narrowest(limit, input->limit);
  return std::move(*contents);
}

}  // namespace

bool isRecoveryFileName(std::string_view name) {
  return name == kRecoveryIndexName ||
         (name.starts_with("recovery.vol") && name.ends_with(".par2") && name.size() > 17);
}

std::expected<std::optional<RecoveryAtHand>, std::string> findRecoverySet(const Descriptor& dir,
                                                                          const std::string& dirPath,
                                                                          const std::vector<DirectoryEntry>& entries,
                                                                          std::uint64_t largestFile,
                                                                          std::uint64_t coveredBytes,
                                                                          std::vector<std::string>& warnings) {
  RecoveryAtHand found;
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) {
    if (!entry.isDirectory && isRecoveryFileName(entry.name)) names.push_back(entry.name);
  }
  if (names.empty()) return std::nullopt;
  // The index first: the first sound Main packet names the set.
  std::ranges::stable_partition(names, [](const std::string& name) { return name == kRecoveryIndexName; });
  for (const std::string& name : names) {
    auto contents = readRecoveryFile(dir, dirPath, name, coveredBytes, found.limit);
    if (!contents) {
      warnings.push_back(quotedIfUnclear(name) + " is not used: " + contents.error());
      continue;
    }
    const std::string_view bytes = contents->view();
    found.volumes.push_back({name, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}});
    found.files.push_back(std::move(*contents));
    largestFile = std::max<std::uint64_t>(largestFile, bytes.size());
  }
  auto set = assembleRecoverySet(found.volumes, largestFile);
  if (!set) {
    if (set.error().outOfMemory) return std::unexpected(set.error().reason);
    warnings.push_back(std::string(kRecoveryIndexName) + " cannot be used: " + set.error().reason);
    return std::nullopt;
  }
  found.set = std::move(*set);
  return found;
}

}  // namespace nft
