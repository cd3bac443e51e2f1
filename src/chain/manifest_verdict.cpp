#include "chain/manifest_verdict.h"

#include <algorithm>

#include "chain/restored_name.h"
#include "crypto/sha256.h"
#include "fs/checked_removal.h"
#include "fs/path.h"
#include "fs/safe_write.h"
#include "image/containers/file_type.h"
#include "util/quote.h"

namespace nft {

namespace {

// "a", "a or b", "a, b or c".
std::string eitherOf(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " or " : ", ";
    text += names[k];
  }
  return text;
}

// Bytes that cannot be the image `expected` lists.
bool differFrom(std::string_view bytes, const ManifestEntry& expected) {
  const auto digest = sha256Hex(bytes);
  return digest && *digest != expected.sha256;
}

}  // namespace

const ManifestEntry* ManifestVerdict::lineFor(int position) const {
  if (manifest_ == nullptr || !(*manifest_)[position]) return nullptr;
  return &*(*manifest_)[position];
}

void ManifestVerdict::saved(int position) {
  if (lineFor(position) != nullptr) verified_[position] = true;
}

// Which blocks can be at fault when the image of `position` is wrong: it,
// and every encrypted one before it back to the last image that proved
// right (whose key, and so everything before, was right); and the
// original image, when no image proved right.
//
// A manifest from another chain, or from another build of the same images,
// fails an intact chain at its first image, the clear one: so a mismatch
// there names the manifest too. Where a recovery set proved every block,
// only the manifest and the original remain.
std::string ManifestVerdict::likelyDamage(int position) const {
  const std::string notBelonging = std::string(kManifestName) + " does not belong to these blocks";
  bool originalSuspect = blocks_[position].IsEncrypted;
  for (int before = 1; before < position; ++before) originalSuspect = originalSuspect && !verified_[before];
  if (blocksProven_ && blocksProven_()) {
    return originalSuspect ? "the original image is not this chain's, or " + notBelonging : notBelonging;
  }
  std::vector<std::string> suspects;
  for (int before = position - 1; before >= 1 && !verified_[before]; --before) {
    suspects.insert(suspects.begin(), quotedIfUnclear(blocks_[before].Filename));
  }
  suspects.push_back(quotedIfUnclear(blocks_[position].Filename));
  std::string damage = eitherOf(suspects) + " is damaged";
  if (originalSuspect) damage += ", or the original image is not this chain's";
  if (position == 0) damage += ", or " + notBelonging;
  return damage;
}

// An earlier run's file under `filename`, the name the manifest gives
// image `position`, removed once its bytes prove not to be that image. A
// file under another name than the manifest's is not judged at all: the
// manifest says nothing of it.
bool ManifestVerdict::removedStaleCopy(int position, const std::string& filename, const OutputDirectory& out) const {
  const ManifestEntry& expected = *lineFor(position);
  if (expected.name != filename) return false;
  return removeIfProvenWrong(out.handle(), filename,
                             [&](std::string_view bytes) { return differFrom(bytes, expected); });
}

std::string ManifestVerdict::mismatch(int position, std::string_view image, const ImageCheck& check,
                                      const OutputDirectory& out, bool keep,
                                      const FileSystemSeams& seams) const {
  const Block& block = blocks_[position];
  const std::string filename = restoredImageName(position, block.IsEncrypted, detectFileType(image));
  std::string cause = filename + " does not match " + std::string(kManifestName);
  if (const std::string listed = check.listedAs(); !listed.empty()) cause += ", which lists " + listed;
  cause += ": " + likelyDamage(position);
  if (removedStaleCopy(position, filename, out)) {
    cause += "; removed an earlier " + joinPath(out.shown(), filename) + ", which did not match either";
  }
  if (!keep) return cause + "; not kept";
  const std::string keptName = damagedImageName(position, block.IsEncrypted, detectFileType(image));
  const auto kept =
      writeFileIn(out.handle(), out.path(), keptName, image, {.limit = block.Data.permissionLimit()}, seams);
  return cause + (kept ? "; kept as " + joinPath(out.shown(), keptName) : "; not kept (" + kept.error() + ")");
}

std::string manifestSummary(const ChainManifest& manifest) {
  const auto listed = std::ranges::count_if(manifest, [](const auto& line) { return line.has_value(); });
  const auto unlisted = static_cast<long>(manifest.size()) - listed;
  const std::string checked = "Checked against " + std::string(kManifestName) + ": ";
  if (unlisted == 0) return checked + "all " + std::to_string(listed) + " images match";
  if (listed == 0) return checked + "it lists none of the images";
  return checked + (listed == 1 ? "the 1 image it lists matches; " : "the " + std::to_string(listed) + " images it lists match; ") +
         std::to_string(unlisted) + (unlisted == 1 ? " is not listed" : " are not listed");
}

}  // namespace nft
