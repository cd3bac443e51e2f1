#include "blocks/block_repair.h"

#include <algorithm>
#include <new>
#include <optional>
#include <unistd.h>

#include "blocks/block_write_back.h"
#include "console/console.h"
#include "fs/path.h"
#include "fs/scratch_file.h"
#include "fs/small_file.h"
#include "repair/set_repair.h"
#include "util/quote.h"

namespace nft {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What stands for each file of the set: a loaded block, a missing one, the
// companion file, or nothing known (its slices count as lost).
struct Standing {
  Block* block = nullptr;
  const MissingBlock* missing = nullptr;
};

class BlockRepair {
 public:
  BlockRepair(const RecoveryAtHand& recovery, std::vector<Block>& blocks, const std::vector<MissingBlock>& missing,
              const Console& console)
      : recovery_(recovery), blocks_(blocks), missing_(missing), console_(console) {}

  std::expected<RepairOutcome, Failure> run(const Descriptor& dir, const std::string& dirPath,
                                                         const RecoveryOptions& options) {
    const std::string_view companion = options.companion;
    const std::size_t companionLimit = options.companionLimit;
    const RecoverySet& set = recovery_.set;
    FilesFound found{.set = &set, .volumes = recovery_.volumes, .files = {}};
    standing_.resize(set.files.size());
    present_.assign(set.files.size(), false);
    for (std::size_t f = 0; f < set.files.size(); ++f) {
      const std::string& name = set.files[f].description.name;
      found.files.push_back(std::nullopt);
      if (auto block = std::ranges::find(blocks_, name, &Block::Filename); block != blocks_.end()) {
        standing_[f].block = &*block;
        found.files[f] = bytesOf(block->Data.view());
      } else if (auto gone = std::ranges::find(missing_, name, &MissingBlock::filename); gone != missing_.end()) {
        standing_[f].missing = &*gone;
      } else if (!companion.empty() && name == companion) {
        // Only one that is there: a companion someone removed stays removed.
        auto text = readSmallRegularFileIn(dir, name, joinPath(dirPath, name), companionLimit);
        if (!text) continue;
        companionText_ = std::move(*text);
        found.files[f] = bytesOf(companionText_);
        // Rebuilt only within its limit: its bytes are held in memory.
        if (set.files[f].description.length <= companionLimit) companion_ = f;
      }
    }
    for (std::size_t f = 0; f < set.files.size(); ++f) present_[f] = found.files[f].has_value();
    auto survey = surveyFiles(found);
    if (!survey) return explained("cannot check the blocks against " + std::string(kRecoveryIndexName) + ": " +
                                  survey.error());
    if (!needsWork(*survey)) return RepairOutcome{};
    if (describesOtherBlocks(*survey)) {
      console_.printLine("Warning: " + std::string(kRecoveryIndexName) +
                         " does not describe these blocks, so it is not used");
      return RepairOutcome{.setUsed = false, .rebuiltCompanion = {}};
    }
    scratch_.resize(set.files.size());
    auto rebuilt = rebuildFiles(found, *survey, [this](std::size_t f) { return scratchFor(f); });
    if (!rebuilt) return failureOf(rebuilt.error(), *survey);
    if (!scratchError_.empty()) return explained("cannot repair the blocks: " + scratchError_);
    writeBack_ = options.writeBack ? &dir : nullptr;
    dirPath_ = dirPath;
    return adoptRebuilt(*survey);
  }

 private:
  bool isRebuilt(std::size_t f) const { return standing_[f].block || standing_[f].missing || companion_ == f; }

  // A set made for an earlier chain in the same directory names the same
  // blocks. Damage leaves some of a block's slices, or changes its length
  // (cut short, emptied); two blocks of several slices each, at their full
  // length, without one slice the set knows, are other blocks. Then the set
  // is that earlier chain's, and rebuilding from it would bring the old
  // chain back.
  bool describesOtherBlocks(const Survey& survey) const {
    int strangers = 0;
    for (std::size_t f = 0; f < standing_.size(); ++f) {
      const Block* block = standing_[f].block;
      const CoveredFile& file = recovery_.set.files[f];
      if (block == nullptr || survey.intact[f] || file.slices.size() < 2) continue;
      const bool holdsNone = std::ranges::find(survey.held[f], true) == survey.held[f].end();
      if (holdsNone && block->Data.size() == file.description.length) ++strangers;
    }
    return strangers >= 2;
  }

  bool needsWork(const Survey& survey) const {
    for (std::size_t f = 0; f < standing_.size(); ++f) {
      if (isRebuilt(f) && !survey.intact[f]) return true;
    }
    return false;
  }

  // Only blocks and the companion are rebuilt: the rest of the set is
  // there to help.
  int scratchFor(std::size_t f) {
    if (!isRebuilt(f)) return -1;
    auto file = openScratchFile();
    if (!file) {
      scratchError_ = file.error();
      return -1;
    }
    scratch_[f] = std::move(*file);
    return scratch_[f].get();
  }

  // Every file of the set with a slice lost, as "NAME is missing" or "NAME
  // is damaged": the blocks in the order of their numbers, then the rest.
  std::vector<std::string> losses(const Survey& survey) const {
    std::vector<std::string> said;
    for (const std::size_t f : inOrderOfNumbers()) {
      if (survey.intact[f]) continue;
      const bool gone = standing_[f].missing != nullptr || !present_[f];
      said.push_back(quotedIfUnclear(recovery_.set.files[f].description.name) + (gone ? " is missing" : " is damaged"));
    }
    return said;
  }

  // A repair that fails is always explained: the user has a set, and needs
  // to know why it did not serve.
  static std::unexpected<Failure> explained(std::string cause) {
    Failure failure = loadingFailure(std::move(cause)).error();
    failure.causeAlwaysShown = true;
    return std::unexpected(std::move(failure));
  }

  std::expected<RepairOutcome, Failure> failureOf(const RepairFailure& failure, const Survey& survey) const {
    if (!failure.shortfall) return explained("cannot repair the blocks: " + failure.reason);
    const auto said = losses(survey);
    std::string who;
    for (std::size_t n = 0; n < said.size(); ++n) who += (n == 0 ? "" : n + 1 == said.size() ? " and " : ", ") + said[n];
    return explained(who + "; " + std::string(kRecoveryIndexName) + " holds " +
                     std::to_string(failure.shortfall->usable) + " of the " + std::to_string(failure.shortfall->lost) +
                     " slices needed to rebuild " + (said.size() == 1 ? "it" : "them"));
  }

  void sayRepaired(const CoveredFile& file, const std::vector<bool>& held) const {
    const auto lost = static_cast<std::size_t>(std::ranges::count(held, false));
    const std::string what = lost == 0 ? "the bytes past its end dropped"
                                       : std::to_string(lost) + " of its " + std::to_string(file.slices.size()) +
                                             " slices rebuilt";
    console_.printLine("Repaired " + quotedIfUnclear(file.description.name) + " from " +
                       std::string(kRecoveryIndexName) + " (" + what + ")");
  }

  std::expected<std::string, Failure> readBack(std::size_t f) const {
    std::string text(static_cast<std::size_t>(recovery_.set.files[f].description.length), '\0');
    if (!text.empty() && ::pread(scratch_[f].get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      return loadingFailure("cannot read back the rebuilt " + quotedIfUnclear(recovery_.set.files[f].description.name));
    }
    return text;
  }

  // The set lists its files in its own order; the lines go in the order of
  // the blocks' numbers, the companion last.
  std::vector<std::size_t> inOrderOfNumbers() const {
    std::vector<std::size_t> order;
    for (std::size_t f = 0; f < standing_.size(); ++f) order.push_back(f);
    const auto key = [this](std::size_t f) {
      if (standing_[f].block) return std::pair{0, standing_[f].block->Index};
      if (standing_[f].missing) return std::pair{0, standing_[f].missing->index};
      return std::pair{1, std::int64_t{0}};
    };
    std::ranges::stable_sort(order, {}, key);
    return order;
  }

  std::expected<RepairOutcome, Failure> adoptRebuilt(const Survey& survey) {
    // A rebuilt slice is a sum of every surviving slice and the recovery
    // data: no more readable than any block it was made from, or the set.
    sourcesLimit_ = recovery_.limit;
    for (const Block& block : blocks_) {
      sourcesLimit_ = PermissionLimit::narrowest(sourcesLimit_, block.Data.permissionLimit());
    }
    std::optional<std::string> companionText;
    for (const std::size_t f : inOrderOfNumbers()) {
      if (scratch_[f].get() < 0) continue;
      const CoveredFile& file = recovery_.set.files[f];
      if (companion_ == f) {
        auto text = readBack(f);
        if (!text) return std::unexpected(text.error());
        companionText = std::move(*text);
        sayRepaired(file, survey.held[f]);
        continue;
      }
      auto contents = FileContents::map(scratch_[f].get(), static_cast<std::size_t>(file.description.length));
      if (!contents) return loadingFailure("cannot map the rebuilt " + quotedIfUnclear(file.description.name) + ": " +
                                           contents.error());
      Block* block = standing_[f].block;
      const PermissionLimit limit = sourcesLimit_;
      if (block == nullptr) {
        blocks_.push_back(Block{.Index = standing_[f].missing->index,
                                .Filename = standing_[f].missing->filename,
                                .Data = {},
                                .MD5Hash = {},
                                .Description = {},
                                .IsEncrypted = standing_[f].missing->isEncrypted});
        block = &blocks_.back();
      }
      contents->setPermissionLimit(limit);
      block->Data = std::move(*contents);
      sayRepaired(file, survey.held[f]);
      if (writeBack_ == nullptr) continue;
      auto written = writeRebuiltBlock(*writeBack_, dirPath_, block->Filename, block->Data.view(), limit);
      if (!written) {
        Failure failure =
            loadingFailure("cannot write the repaired " + quotedIfUnclear(block->Filename) + " back: " + written.error())
                .error();
        failure.causeAlwaysShown = true;
        return std::unexpected(std::move(failure));
      }
      console_.printLine(*written);
    }
    return RepairOutcome{.setUsed = true, .rebuiltCompanion = std::move(companionText)};
  }

  const RecoveryAtHand& recovery_;
  std::vector<Block>& blocks_;
  const std::vector<MissingBlock>& missing_;
  const Console& console_;
  std::vector<Standing> standing_;
  std::vector<Descriptor> scratch_;
  std::string scratchError_;
  std::string companionText_;
  std::optional<std::size_t> companion_;
  std::vector<bool> present_;  // the file was found in the directory
  PermissionLimit sourcesLimit_;
  const Descriptor* writeBack_ = nullptr;
  std::string dirPath_;
};

}  // namespace

std::expected<RepairOutcome, Failure> repairBlocks(const RecoveryAtHand& recovery, std::vector<Block>& blocks,
                                          const std::vector<MissingBlock>& missing, const Descriptor& dir,
                                          const std::string& dirPath, const RecoveryOptions& options,
                                          const Console& console) {
  try {
    // Pointers into `blocks` are held while it grows.
    blocks.reserve(blocks.size() + missing.size());
    return BlockRepair(recovery, blocks, missing, console).run(dir, dirPath, options);
  } catch (const std::bad_alloc&) {
    return loadingFailure("no memory to repair the blocks");
  }
}

}  // namespace nft
