#include "chain/extraction.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>

#include "chain/decrypt_and_digest.h"
#include "chain/image_check.h"
#include "chain/key_chain.h"
#include "chain/restored_name.h"
#include "cli/console.h"
#include "cli/quote.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/safe_write.h"
#include "image/description_mask.h"
#include "image/description_metadata.h"
#include "image/file_type.h"
#include "util/hex.h"

namespace nft {

namespace {

constexpr mode_t kOutputDirMode = 0755;
constexpr std::size_t kDiagnosticByteCount = 50;

// Shown when a decrypted image that should lead on has no description:
// bytes of no known type almost always mean the key was wrong.
void printDecryptionDiagnostics(const Console& console, int position, std::string_view decrypted) {
  const std::string_view type = detectFileType(decrypted);
  console.print("DEBUG: Block " + std::to_string(position) + " decrypted to file type: " +
                std::string(type) + "\n");
  if (type != ".bin") return;
  console.print("DEBUG: Decryption appears to have failed - data is not a valid image\n");
  console.print("DEBUG: First 50 bytes: " +
                toLowerHex(decrypted.substr(0, kDiagnosticByteCount)) + "\n");
}

std::size_t largestEncryptedBlock(const std::vector<Block>& blocks) {
  std::size_t largest = 0;
  for (const Block& block : blocks) {
    if (block.IsEncrypted) largest = std::max(largest, block.Data.size());
  }
  return largest;
}

// What a wrong image at `position` says about the chain: the images before
// it were right, so their keys were, and the fault lies in this block, or
// for the first encrypted one, possibly in the original image.
std::string likelyDamage(const std::vector<Block>& blocks, int position) {
  const std::string block = quotedIfUnclear(blocks[position].Filename);
  if (position == 1) return block + " is damaged, or the original image is not this chain's";
  return block + " is damaged";
}

// The stage's own state: the tables that carry the key from block to block.
class Extraction {
 public:
  Extraction(const std::vector<Block>& blocks, const std::string& genesisDescription,
             const std::string& outputDir, const Console& console, const ChainManifest* manifest)
      : blocks_(blocks), outputDir_(outputDir), console_(console), manifest_(manifest) {
    descriptions_[0] = genesisDescription;
  }

  std::expected<void, Failure> run() {
    if (auto made = createDirectories(outputDir_, kOutputDirMode); !made) return failBecause(made.error());
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const int position = static_cast<int>(i);
      const auto done = blocks_[i].IsEncrypted ? restoreEncrypted(position) : copyClear(position);
      if (!done) return done;
    }
    return {};
  }

 private:
  bool isLast(int position) const { return position + 1 == static_cast<int>(blocks_.size()); }

  std::expected<void, Failure> copyClear(int position) {
    const FileContents& data = blocks_[position].Data;
    console_.print("Copied genesis block " + std::to_string(position) + "\n");
    return save(position, data.view(), [&data] { return data.intact(); });
  }

  std::expected<void, Failure> restoreEncrypted(int position) {
    const auto key =
        buildProgressiveDecryptionKeyWithOriginalMD5s(originalMD5s_, descriptions_, position);
    if (!key) return failBecause("no key can be derived for block " + std::to_string(position));
    // One buffer serves every block: each image is written before the next is decrypted.
    if (decrypted_.empty()) {
      auto buffer = ByteBuffer::allocate(largestEncryptedBlock(blocks_));
      if (!buffer) return failBecause("out of memory for the decrypted image");
      decrypted_ = std::move(*buffer);
    }
    const std::string_view encrypted = blocks_[position].Data.view();
    const auto digest = decryptAndDigest(encrypted, *key, decrypted_.data());
    if (!digest) return failBecause(digest.error());
    if (!blocks_[position].Data.intact()) {
      return failBecause("block file " + quotedIfUnclear(blocks_[position].Filename) +
                         " was cut short while being read");
    }
    const std::string_view image = decrypted_.view().substr(0, encrypted.size());
    originalMD5s_[position] = *digest;

    if (auto learnt = learnDescription(position, image); !learnt) return learnt;
    return save(position, image);
  }

  // Every image but the last carries the description that the next key needs.
  std::expected<void, Failure> learnDescription(int position, std::string_view image) {
    if (isLast(position)) {
      console_.print("Decrypted final block " + std::to_string(position) +
                     " (no description extraction needed)\n");
      return {};
    }
    auto description = extractDescriptionFromMetadata(image);
    if (!description) {
      printDecryptionDiagnostics(console_, position, image);
      return failBecause("block " + std::to_string(position) + " decrypted to data without a description: " +
                         (position == 1 ? "the original image is not this chain's, or " +
                                              quotedIfUnclear(blocks_[position].Filename) + " is damaged"
                                        : quotedIfUnclear(blocks_[position].Filename) +
                                              " or an earlier block is damaged"));
    }
    console_.print("Decrypted block " + std::to_string(position) + ", found description: " +
                   maskDescription(*description) + "\n");
    descriptions_[position] = std::move(*description);
    return {};
  }

  const ManifestEntry* manifestLine(int position) const {
    if (manifest_ == nullptr || !(*manifest_)[position]) return nullptr;
    return &*(*manifest_)[position];
  }

  // Writes the image of `position` under its name, once it has proved to be
  // the one the manifest lists (when there is one).
  std::expected<void, Failure> save(int position, std::string_view data,
                                    const std::function<bool()>& intact = {}) {
    const bool encrypted = blocks_[position].IsEncrypted;
    const std::string_view extension = detectFileType(data);
    const std::string filename = restoredImageName(position, encrypted, extension);
    const std::string outputPath = joinPath(outputDir_, filename);

    ImageCheck check(manifestLine(position), filename, data);
    std::expected<bool, std::string> matched = true;
    const auto complete = [&] {
      if (intact && !intact()) return false;
      matched = check.matches();
      return matched.value_or(false);
    };
    if (auto written = replaceFileContents(outputPath, data, complete); !written) {
      if (!matched) return failBecause(matched.error());
      if (!*matched) return keepDamaged(position, data, filename, check.listedAs());
      return failBecause(written.error());
    }
    console_.print("Saved: " + outputPath + "\n");
    return {};
  }

  // An image that is not the one the manifest lists stays where the user
  // can look at it, under a name that says so, and ends the run.
  std::unexpected<Failure> keepDamaged(int position, std::string_view data, const std::string& filename,
                                       const std::string& listedAs) {
    std::string cause = filename + " does not match " + std::string(kManifestName);
    if (!listedAs.empty()) cause += ", which lists " + listedAs;
    cause += ": " + likelyDamage(blocks_, position);
    const std::string keptPath = joinPath(
        outputDir_, damagedImageName(position, blocks_[position].IsEncrypted, detectFileType(data)));
    if (auto kept = replaceFileContents(keptPath, data); kept) {
      cause += "; kept as " + keptPath;
    } else {
      cause += "; not kept (" + kept.error() + ")";
    }
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause), true});
  }

  std::unexpected<Failure> failBecause(std::string cause) const {
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause)});
  }

  const std::vector<Block>& blocks_;
  const std::string& outputDir_;
  const Console& console_;
  const ChainManifest* manifest_;
  DescriptionTable descriptions_;
  DigestTable originalMD5s_;
  ByteBuffer decrypted_;
};

}  // namespace

std::expected<void, Failure> extractImages(const std::vector<Block>& blocks, const std::string& genesisDescription,
                                           const std::string& outputDir, const Console& console,
                                           const ChainManifest* manifest) {
  return Extraction(blocks, genesisDescription, outputDir, console, manifest).run();
}

}  // namespace nft
