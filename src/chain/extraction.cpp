#include "chain/extraction.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <sys/stat.h>

#include "chain/background_digest.h"
#include "chain/extraction_for_testing.h"
#include "chain/image_check.h"
#include "chain/key_chain.h"
#include "chain/restored_name.h"
#include "console/console.h"
#include "crypto/decrypt_and_digest.h"
#include "crypto/sha256.h"
#include "fs/checked_removal.h"
#include "fs/disk.h"
#include "fs/file_contents.h"
#include "fs/path.h"
#include "fs/safe_write.h"
#include "image/containers/file_type.h"
#include "image/description/description_mask.h"
#include "image/description/description_metadata.h"
#include "util/hex.h"
#include "util/quote.h"

namespace nft {

namespace {

constexpr mode_t kOutputDirMode = 0755;
constexpr std::size_t kDiagnosticByteCount = 50;
bool gImagesInMemoryOnly = false;
// Decrypted, written and forgotten while still in the processor's cache.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
static_assert(kPieceBytes % DecryptingDigest::kPieceAlignment == 0);
// How far ahead of the decrypting the disk is kept reading.
constexpr std::size_t kReadAheadBytes = std::size_t{16} << 20;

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

std::size_t largestBlock(const std::vector<Block>& blocks) {
  std::size_t largest = 0;
  for (const Block& block : blocks) largest = std::max(largest, block.Data.size());
  return largest;
}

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

// The user names the output directory by its path in messages; a path of
// nothing names no directory, and is left to fail as such.
std::string cleanedDirPath(const std::string& path) { return path.empty() ? path : cleanPath(path); }

// The stage's own state: the tables that carry the key from block to block.
class Extraction {
 public:
  Extraction(const std::vector<Block>& blocks, const std::string& genesisDescription,
             const std::string& outputDir, const Console& console, const ChainManifest* manifest, BlocksRead* read)
      : blocks_(blocks),
        outputDir_(outputDir),
        outputDirPath_(cleanedDirPath(outputDir)),
        console_(console),
        manifest_(manifest),
        read_(read) {
    descriptions_[0] = genesisDescription;
  }

  std::expected<void, Failure> run() {
    // Made or found once; every image goes in through this handle.
    auto made = createDirectories(outputDirPath_, kOutputDirMode);
    if (!made) return imageFailure(made.error());
    outputDirHandle_ = std::move(*made);
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const int position = static_cast<int>(i);
      const auto done = blocks_[i].IsEncrypted ? restoreEncrypted(position) : copyClear(position);
      if (!done) return done;
      passed(i, blocks_[i].Data.size());
    }
    return checkOutputStillNamed();
  }

 private:
  bool isLast(int position) const { return position + 1 == static_cast<int>(blocks_.size()); }

  void passed(std::size_t position, std::size_t bytes) const {
    if (read_ != nullptr) read_->reached(position, bytes);
  }

  // Keeps the disk reading a stretch ahead of block `position` at `offset`,
  // on into the blocks after it: the system's own read-ahead stops at the
  // end of each file, and the disk would otherwise stand idle while an
  // image is searched and named. Costs next to nothing for pages in memory.
  // Asks for the last `stretch` bytes of the window: the whole window at
  // the start of a block, the piece it moved on by after each piece.
  void readAheadOf(std::size_t position, std::size_t offset, std::size_t stretch = kPieceBytes) const {
    std::size_t from = offset + kReadAheadBytes - stretch;
    std::size_t left = stretch;
    for (std::size_t k = position; k < blocks_.size() && left > 0; ++k) {
      const std::size_t size = blocks_[k].Data.size();
      if (from < size) {
        const std::size_t length = std::min(left, size - from);
        blocks_[k].Data.willNeed(from, length);
        left -= length;
        from = size;
      }
      from -= size;
    }
  }

  // An image passes through a small buffer into a file that has no name
  // yet, and is read back from that file to be checked and searched, so
  // that a run needs the same little memory at any block size, and what is
  // checked is what was written. Where that cannot be done (no such file
  // here, a failed write), the image is made whole in memory instead, the
  // way that reports any failure in its usual place.
  std::expected<void, Failure> copyClear(int position) {
    console_.print("Copied genesis block " + std::to_string(position) + "\n");
    if (auto streamed = stream(position, nullptr)) {
      if (!*streamed) return std::unexpected(streamed->error());
      StreamedImage& image = **streamed;
      ImageCheck check(manifestLine(position), nameOf(position, image.contents.view()), std::move(image.digest));
      return save(position, image.contents.view(), check, &image.file, &image.contents);
    }
    return copyClearInMemory(position);
  }

  // The clear block is mapped, and another program writing to it meanwhile
  // must not make the bytes checked differ from the bytes written.
  std::expected<void, Failure> copyClearInMemory(int position) {
    const FileContents& data = blocks_[position].Data;
    if (auto ready = reserveBuffer(); !ready) return ready;
    std::copy(data.view().begin(), data.view().end(), decrypted_.data());
    if (!data.intact()) return cutShort(position);
    const std::string_view image = decrypted_.view().substr(0, data.size());
    ImageCheck check = checkFor(position, image);
    return save(position, image, check);
  }

  struct StreamedImage {
    FileInProgress file;
    FileContents contents;                     // the file's bytes, mapped
    std::unique_ptr<BackgroundSha256> digest;  // of the bytes written, when they are to be checked
  };

  // Writes block `position` through the piece buffers into a new unnamed
  // file, decrypted by `cipher` when given; nothing when that cannot be
  // done, and the caller goes the way through memory. An image the
  // manifest lists is digested piece by piece on a second thread, beside
  // the decrypting and writing of the next piece.
  std::optional<std::expected<StreamedImage, Failure>> stream(int position, DecryptingDigest* cipher) {
    if (gImagesInMemoryOnly) return std::nullopt;
    if (auto ready = reservePieces(); !ready) return std::nullopt;
    // Through the handle of the directory made or found: a name swapped meanwhile cannot redirect the image.
    auto file = FileInProgress::beginIn(outputDirHandle_, outputDirPath_, outputDirPath_);
    if (!file) return std::nullopt;
    std::unique_ptr<BackgroundSha256> digest;
    if (manifestLine(position) != nullptr) {
      digest.reset(new (std::nothrow) BackgroundSha256());
      if (digest == nullptr) return std::nullopt;
    }
    const std::string_view block = blocks_[position].Data.view();
    readAheadOf(static_cast<std::size_t>(position), 0, kReadAheadBytes);
    for (std::size_t done = 0, k = 0; done < block.size(); done += kPieceBytes, ++k) {
      const std::size_t length = std::min(kPieceBytes, block.size() - done);
      std::uint8_t* piece = pieces_.data() + (k % 2) * kPieceBytes;
      // This buffer's last piece, two pieces ago, must be digested before it is reused.
      if (digest != nullptr) digest->waitUntilAtMost(1);
      const auto* in = reinterpret_cast<const std::uint8_t*>(block.data() + done);
      if (cipher != nullptr) {
        cipher->update(in, piece, length);
      } else {
        std::copy(in, in + length, piece);
      }
      const std::string_view bytes(reinterpret_cast<const char*>(piece), length);
      if (digest != nullptr) digest->add(bytes);
      if (!file->append(bytes)) return std::nullopt;
      passed(static_cast<std::size_t>(position), done + length);
      readAheadOf(static_cast<std::size_t>(position), done + length);
    }
    if (!blocks_[position].Data.intact()) return cutShort(position);
    auto contents = file->contents();
    if (!contents) return std::nullopt;
    return StreamedImage{std::move(*file), std::move(*contents), std::move(digest)};
  }

  // One buffer serves every block: each image is written before the next is made.
  std::expected<void, Failure> reserveBuffer() {
    if (!decrypted_.empty()) return {};
    auto buffer = ByteBuffer::allocate(largestBlock(blocks_));
    if (!buffer) return imageFailure("out of memory for the decrypted image");
    decrypted_ = std::move(*buffer);
    return {};
  }

  // Two pieces: one is digested while the next is decrypted and written.
  std::expected<void, Failure> reservePieces() {
    if (!pieces_.empty()) return {};
    auto buffer = ByteBuffer::allocate(2 * kPieceBytes);
    if (!buffer) return imageFailure("out of memory for the decrypted image");
    pieces_ = std::move(*buffer);
    return {};
  }

  std::unexpected<Failure> cutShort(int position) const {
    return imageFailure("block file " + quotedIfUnclear(blocks_[position].Filename) + " was cut short while being read");
  }

  // Starts checking `image` against the manifest's line for `position`, on
  // a second thread, while the run goes on with it.
  ImageCheck checkFor(int position, std::string_view image) const {
    return ImageCheck(manifestLine(position), nameOf(position, image), image);
  }

  std::string nameOf(int position, std::string_view image) const {
    return restoredImageName(position, blocks_[position].IsEncrypted, detectFileType(image));
  }

  std::expected<void, Failure> restoreEncrypted(int position) {
    const auto key =
        buildProgressiveDecryptionKeyWithOriginalMD5s(originalMD5s_, descriptions_, position);
    if (!key) return imageFailure("no key can be derived for block " + std::to_string(position));
    auto digest = DecryptingDigest::start(*key);
    if (!digest) return imageFailure(digest.error());
    if (auto streamed = stream(position, &*digest)) {
      if (!*streamed) return std::unexpected(streamed->error());
      StreamedImage& image = **streamed;
      return restored(position, digest->finish(), image.contents.view(), &image.file, &image.contents,
                      std::move(image.digest));
    }
    return restoreEncryptedInMemory(position, *key);
  }

  std::expected<void, Failure> restoreEncryptedInMemory(int position, std::span<const std::uint8_t> key) {
    if (auto ready = reserveBuffer(); !ready) return ready;
    const std::string_view encrypted = blocks_[position].Data.view();
    const auto digest = decryptAndDigest(encrypted, key, decrypted_.data());
    if (!digest) return imageFailure(digest.error());
    if (!blocks_[position].Data.intact()) return cutShort(position);
    return restored(position, *digest, decrypted_.view().substr(0, encrypted.size()));
  }

  // The decrypted `image` of `position` leads on to the next key, and is saved.
  std::expected<void, Failure> restored(int position, const Md5Digest& digest, std::string_view image,
                                        FileInProgress* file = nullptr, const FileContents* written = nullptr,
                                        std::unique_ptr<BackgroundSha256> sha256 = nullptr) {
    originalMD5s_[position] = digest;
    // The digest for the manifest is taken while the image is searched and written.
    ImageCheck check = written != nullptr ? ImageCheck(manifestLine(position), nameOf(position, image), std::move(sha256))
                                          : checkFor(position, image);
    if (auto learnt = learnDescription(position, image, check); !learnt) return learnt;
    return save(position, image, check, file, written);
  }

  // Every image but the last carries the description that the next key needs.
  std::expected<void, Failure> learnDescription(int position, std::string_view image, ImageCheck& check) {
    if (isLast(position)) {
      console_.print("Decrypted final block " + std::to_string(position) +
                     " (no description extraction needed)\n");
      return {};
    }
    auto description = extractDescriptionFromMetadata(image);
    if (!description) {
      printDecryptionDiagnostics(console_, position, image);
      // The manifest tells a damaged block from a wrong key; such an image
      // is not kept, as no image without a description ever is.
      if (auto matched = check.matches(); matched && !*matched) return mismatch(position, image, check, false);
      return imageFailure("block " + std::to_string(position) + " decrypted to data without a description: " +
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
  // the one the manifest lists (when there is one). An image already in
  // `file` (whose bytes `written` maps) is given its name instead.
  std::expected<void, Failure> save(int position, std::string_view data, ImageCheck& check,
                                    FileInProgress* file = nullptr, const FileContents* written = nullptr) {
    if (auto named = checkOutputStillNamed(); !named) return named;
    const std::string name = nameOf(position, data);
    const std::string outputPath = joinPath(outputDir_, name);
    const PermissionLimit& limit = blocks_[position].Data.permissionLimit();
    std::expected<bool, std::string> matched = true;
    // Our own file cut short underneath reads as zeros past the cut: not the image.
    bool intact = true;
    const auto complete = [&] {
      matched = check.matches();
      intact = written == nullptr || written->intact();
      return matched.value_or(false) && intact;
    };
    const auto put = file != nullptr
                         ? file->complete(name, complete, WriteMode::kReplace, nullptr, kNewFileMode, limit)
                         : replaceFileIn(outputDirHandle_, outputDirPath_, name, data, complete, limit);
    if (!put) {
      if (!matched) return imageFailure(matched.error());
      if (!intact) return imageFailure("the content of " + outputPath + " changed while it was written");
      if (!*matched) return mismatch(position, data, check, true);
      return imageFailure(put.error());
    }
    if (manifestLine(position) != nullptr) verified_[position] = true;
    ++saved_;
    console_.print("Saved: " + outputPath + "\n");
    return {};
  }

  // The images go in through the handle whatever happens to the path; once
  // the path leads elsewhere, the user would look for them in the wrong
  // place, so the run stops and says where they are.
  std::expected<void, Failure> checkOutputStillNamed() const {
    auto moved = outputMoved();
    if (!moved) return {};
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(*moved), true});
  }

  // What to tell the user when the output directory's path no longer leads
  // to the directory the run holds; nothing while it does.
  std::optional<std::string> outputMoved() const {
    if (stillNames(outputDirPath_, outputDirHandle_)) return std::nullopt;
    const auto now = currentPathOf(outputDirHandle_);
    std::string cause = outputDir_ + " no longer leads to the output directory: it was moved or replaced during the run";
    if (saved_ == 0) return cause + "; no image was written";
    return cause + "; the " + std::to_string(saved_) + (saved_ == 1 ? " image" : " images") + " written so far " +
           (saved_ == 1 ? "is" : "are") + " in " + (now ? quotedIfUnclear(*now) : "that directory, wherever it is now");
  }

  // Which blocks can be at fault when the image of `position` is wrong: it,
  // and every encrypted one before it back to the last image that proved
  // right (whose key, and so everything before, was right); and the
  // original image, when no image proved right.
  std::string likelyDamage(int position) const {
    std::vector<std::string> suspects;
    bool originalSuspect = blocks_[position].IsEncrypted;
    for (int before = position - 1; before >= 1 && !verified_[before]; --before) {
      suspects.insert(suspects.begin(), quotedIfUnclear(blocks_[before].Filename));
    }
    for (int before = 1; before < position; ++before) originalSuspect = originalSuspect && !verified_[before];
    suspects.push_back(quotedIfUnclear(blocks_[position].Filename));
    std::string damage = eitherOf(suspects) + " is damaged";
    if (originalSuspect) damage += ", or the original image is not this chain's";
    return damage;
  }

  // An earlier run's file under `filename`, the name the manifest gives
  // image `position`, removed once its bytes prove not to be that image. A
  // file under another name than the manifest's is not judged at all: the
  // manifest says nothing of it.
  bool removedStaleCopy(int position, const std::string& filename) const {
    const ManifestEntry& expected = *manifestLine(position);
    if (expected.name != filename) return false;
    return removeIfProvenWrong(outputDirHandle_, filename,
                               [&](std::string_view bytes) { return differFrom(bytes, expected); });
  }

  // An image that is not the one the manifest lists ends the run. It never
  // stands under its own name, not even as an earlier run's copy; when
  // `keep`, it stays where the user can look at it, under a name that says so.
  std::unexpected<Failure> mismatch(int position, std::string_view data, ImageCheck& check, bool keep) {
    const std::string filename = nameOf(position, data);
    std::string cause = filename + " does not match " + std::string(kManifestName);
    if (const std::string listed = check.listedAs(); !listed.empty()) cause += ", which lists " + listed;
    cause += ": " + likelyDamage(position);
    if (removedStaleCopy(position, filename)) {
      cause += "; removed an earlier " + joinPath(outputDir_, filename) + ", which did not match either";
    }
    if (!keep) {
      cause += "; not kept";
    } else {
      const std::string keptName = damagedImageName(position, blocks_[position].IsEncrypted, detectFileType(data));
      auto kept = replaceFileIn(outputDirHandle_, outputDirPath_, keptName, data, {},
                                blocks_[position].Data.permissionLimit());
      cause += kept ? "; kept as " + joinPath(outputDir_, keptName) : "; not kept (" + kept.error() + ")";
    }
    if (const auto moved = outputMoved()) cause += "; but " + *moved;
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause), true});
  }

  const std::vector<Block>& blocks_;
  const std::string& outputDir_;  // as the user gave it, for messages
  const std::string outputDirPath_;  // cleaned: ".." never walks back through a link
  Descriptor outputDirHandle_;
  int saved_ = 0;  // images written under their names
  const Console& console_;
  const ChainManifest* manifest_;
  BlocksRead* read_;
  DescriptionTable descriptions_;
  DigestTable originalMD5s_;
  std::array<bool, kBlockCount> verified_{};  // the image matched its manifest line
  ByteBuffer decrypted_;  // only where an image cannot be streamed to its file
  ByteBuffer pieces_;
};

}  // namespace

void makeImagesInMemoryForTesting(bool inMemory) { gImagesInMemoryOnly = inMemory; }

std::expected<void, Failure> extractImages(const std::vector<Block>& blocks, const std::string& genesisDescription,
                                           const std::string& outputDir, const Console& console,
                                           const ChainManifest* manifest, BlocksRead* read) {
  return Extraction(blocks, genesisDescription, outputDir, console, manifest, read).run();
}

}  // namespace nft
