#include "chain/extraction.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "chain/clear_image_copy.h"
#include "chain/earlier_damage.h"
#include "chain/image_check.h"
#include "chain/key_chain.h"
#include "chain/manifest_verdict.h"
#include "chain/output_directory.h"
#include "chain/restored_image_writer.h"
#include "chain/restored_name.h"
#include "console/console.h"
#include "crypto/decrypt_and_digest.h"
#include "fs/path.h"
#include "image/containers/file_type.h"
#include "image/description/description_mask.h"
#include "image/description/description_metadata.h"
#include "util/hex.h"
#include "util/pieces.h"
#include "util/processors.h"
#include "util/quote.h"

namespace nft {

namespace {

constexpr std::size_t kDiagnosticByteCount = 50;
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

// What is done to each piece of a block once it is read in place.
using Transform = std::function<void(std::uint8_t* piece, std::size_t length)>;

// Where each piece of a block comes from: read straight into where the
// piece is made, then transformed there. (One reference to it is all the
// writer's callback holds, so that it needs no memory of its own.)
struct PieceSource {
  const FileContents& block;
  const Transform& transform;
  std::size_t offset = 0;  // of the next piece in the block
  bool cut = false;        // the file gave fewer bytes than it had

  void fill(std::uint8_t* out, std::size_t length) {
    const std::size_t put = block.copyOut(offset, {out, length});
    // What the file no longer had reads as zeros, as through a mapping.
    if (put < length) {
      std::fill(out + put, out + length, std::uint8_t{0});
      cut = true;
    }
    transform(out, length);
  }
};

const Transform kAsItIs = [](std::uint8_t*, std::size_t) {};

// Told, after each piece, how far the block is read.
using AfterPiece = std::function<void(std::size_t end)>;

// Passes the block of `source` into `writer` a piece at a time, on from
// where `source` stands. With `untilWriteFails`, stops short once a piece
// could not be written into the file: going on in memory from there is
// for the run's own thread, which alone may drop a file it made.
std::expected<void, Failure> feedPieces(RestoredImageWriter& writer, PieceSource& source, const AfterPiece& afterPiece,
                                        bool untilWriteFails = false) {
  const std::size_t size = source.block.size();
  while (source.offset < size) {
    if (untilWriteFails && writer.writeFailed()) return {};
    const std::size_t length = std::min(kPieceBytes, size - source.offset);
    auto appended = writer.append(length, [&source](std::uint8_t* out, std::size_t n) { source.fill(out, n); });
    source.offset += length;
    if (afterPiece) afterPiece(source.offset);
    if (!appended) return appended;
  }
  return {};
}

// A clear image being written beside the run, and where its block is read.
struct PendingClear {
  PendingClear(int at, const FileContents& block) : position(at), source{block, kAsItIs} {}

  int position;
  PieceSource source;
  std::unique_ptr<ClearImageCopy> copy;
};

// The stage's own state: the tables that carry the key from block to block.
class Extraction {
 public:
  Extraction(const std::vector<Block>& blocks, const std::string& genesisDescription,
             const std::string& outputDir, const Console& console, const ExtractionOptions& options)
      : blocks_(blocks), outputDir_(outputDir), console_(console), options_(options),
        verdict_(options.manifest, blocks, options.blocksProven), progressLine_(console, options.progressClock) {
    descriptions_[0] = genesisDescription;
  }

  std::expected<void, Failure> run() {
    auto opened = OutputDirectory::open(outputDir_, options_.fileSystem);
    if (!opened) return imageFailure(opened.error());
    out_.emplace(std::move(*opened));
    writer_.emplace(out_->handle(), out_->path(), out_->shown(), largestBlock(blocks_), options_.imagesInMemory,
                    options_.oneThread, options_.fileSystem);
    blocksInMemory_ = std::ranges::all_of(blocks_, [](const Block& block) { return block.Data.inMemory(); });
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const int position = static_cast<int>(i);
      const auto done = blocks_[i].IsEncrypted ? restoreEncrypted(position) : copyClear(position);
      if (!done) return done;
      // A clear image written beside the next is told of once it is read.
      if (!pending_) passed(i, blocks_[i].Data.size());
    }
    if (auto settled = settleClearCopy(); !settled) return settled;
    return checkOutputStillNamed();
  }

 private:
  bool isLast(int position) const { return position + 1 == static_cast<int>(blocks_.size()); }

  void passed(std::size_t position, std::size_t bytes) const {
    if (options_.progress) options_.progress(position, bytes);
  }

  std::expected<void, Failure> copyClear(int position) {
    if (auto settled = settleClearCopy(); !settled) return settled;
    console_.print("Copied genesis block " + std::to_string(position) + "\n");
    if (copyBesideTheRun(position)) return {};
    const auto image = writeBlock(position, kAsItIs);
    if (!image) return std::unexpected(image.error());
    ImageCheck check = checkFor(position, *image, *writer_);
    return save(position, *image, check, *writer_);
  }

  std::expected<void, Failure> restoreEncrypted(int position) {
    const auto image = decryptAfterTheClearCopy(position);
    if (!image) return std::unexpected(image.error());
    ImageCheck check = checkFor(position, *image, *writer_);
    if (auto learnt = learnDescription(position, *image, check); !learnt) return learnt;
    return save(position, *image, check, *writer_);
  }

  // Decrypts block `position` with the key of its position into the
  // writer, and learns its digest for the next key; prints nothing.
  std::expected<std::string_view, Failure> decrypt(int position) {
    const auto key =
        buildProgressiveDecryptionKeyWithOriginalMD5s(originalMD5s_, descriptions_, position);
    if (!key) return imageFailure("no key can be derived for block " + std::to_string(position));
    auto cipher = DecryptingDigest::start(*key);
    if (!cipher) return imageFailure(cipher.error());
    const auto image =
        writeBlock(position, [&](std::uint8_t* piece, std::size_t length) { cipher->update(piece, piece, length); });
    if (image) originalMD5s_[position] = cipher->finish();
    return image;
  }

  // Decrypts block `position`, and settles a clear image written beside it
  // first, as it came first. Where settling that image needs more room on
  // the disk (see settle), this block's file gives its room back first and
  // the block is decrypted anew after it: the two never contend for the
  // last of the disk.
  std::expected<std::string_view, Failure> decryptAfterTheClearCopy(int position) {
    std::optional<std::expected<std::string_view, Failure>> image;
    try {
      image = decrypt(position);
    } catch (const std::bad_alloc&) {
      // The clear image is named before the report, as it would have been,
      // in the room this block's file held.
      writer_->drop();
      if (auto settled = settleClearCopy(); !settled) return std::unexpected(settled.error());
      throw;
    }
    if (!pending_) return *image;
    roomMade_ = false;
    if (auto settled = settleClearCopy(); !settled) return std::unexpected(settled.error());
    return roomMade_ ? decrypt(position) : *image;
  }

  // Gives the room on the disk that the image being decrypted holds to the
  // clear image written beside it, which needs more: that image is
  // decrypted again once the clear one is settled.
  void makeRoomForTheClearImage() {
    writer_->drop();
    roomMade_ = true;
  }

  // No key is derived from a clear image, so the chain need not wait for
  // its writing: where an encrypted block follows, the clear one is written
  // on a thread of its own meanwhile, and checked and named before
  // anything of the next is told. Only where every block is in memory (the
  // disk is not asked for two blocks at once) and the decrypting has
  // threads beside it anyway; false where it is not written so.
  bool copyBesideTheRun(int position) {
    if (!blocksInMemory_ || options_.imagesInMemory || options_.oneThread || oneProcessorOnly() ||
        isLast(position) || !blocks_[position + 1].IsEncrypted) {
      return false;
    }
    const FileContents& block = blocks_[position].Data;
    // The copy's own thread reads and writes each piece, through the page
    // cache (past it the run took no less time). Its writer must keep to
    // that one thread: one that dropped its file there, as a writer going
    // on in memory does, would change the removal registry off the main
    // thread; the copy stops at a failed write instead (see feedPieces).
    auto writer = std::make_unique<RestoredImageWriter>(out_->handle(), out_->path(), out_->shown(), block.size(),
                                                        false, true, options_.fileSystem);
    if (!writer->begin(takenOf(position), block.size()) || writer->inMemory()) return false;
    pending_.emplace(position, block);
    PieceSource& source = pending_->source;
    pending_->copy = ClearImageCopy::start(std::move(writer), [&source](RestoredImageWriter& into) {
      return feedPieces(into, source, {}, true);
    });
    if (!pending_->copy) pending_.reset();
    return pending_.has_value();
  }

  // Waits for the clear image written beside the run, if any, and checks
  // and names it.
  std::expected<void, Failure> settleClearCopy() {
    if (!pending_) return {};
    const auto settled = settle(*pending_);
    pending_.reset();
    return settled;
  }

  std::expected<void, Failure> settle(PendingClear& pending) {
    auto fed = pending.copy->finish();
    RestoredImageWriter& writer = pending.copy->writer();
    // From a piece that could not be written on, the image goes on in memory.
    if (fed) fed = feedPieces(writer, pending.source, {});
    passed(static_cast<std::size_t>(pending.position), pending.source.block.size());
    const auto image = imageOf(pending.position, writer, fed, pending.source);
    if (!image) return std::unexpected(image.error());
    ImageCheck check = checkFor(pending.position, *image, writer);
    // Written again whole (its file met a full disk), or kept as a damaged
    // copy, it must not lack the room the next image's file holds.
    if (const auto matched = check.matches(); writer.inMemory() || !matched || !*matched) makeRoomForTheClearImage();
    return save(pending.position, *image, check, writer);
  }

  // Reads block `position` into the writer a piece at a time, straight
  // into where the piece is made, and passes each through `transform`
  // there, keeping the disk reading ahead; the image as written.
  std::expected<std::string_view, Failure> writeBlock(int position, const Transform& transform) {
    // While the blocks are still to come from the disk, the images keep
    // out of its way, in the page cache: only once every block is in
    // memory may a large image go straight to the disk.
    const std::size_t sizeHint = blocksInMemory_ ? blocks_[position].Data.size() : 0;
    if (auto begun = writer_->begin(takenOf(position), sizeHint); !begun) {
      return std::unexpected(begun.error());
    }
    const FileContents& block = blocks_[position].Data;
    const auto at = static_cast<std::size_t>(position);
    readAheadOf(at, 0, kReadAheadBytes);
    // Nothing of this block is told while a clear image before it is
    // still being written: not how far it is read, nor its progress.
    const bool told = !pending_;
    if (told) progressLine_.start(position, block.size());
    PieceSource source{block, transform};
    const auto written = feedPieces(*writer_, source, [&](std::size_t end) {
      readAheadOf(at, end);
      if (!told) return;
      passed(at, end);
      progressLine_.advance(end);
    });
    return imageOf(position, *writer_, written, source);
  }

  // What is taken of the image of `position` as it is written: its digest
  // where the manifest lists it, and the leads of the description's
  // patterns where it is to be searched, which only an encrypted image
  // before the last is.
  RestoredImageWriter::Taken takenOf(int position) const {
    return {.digest = verdict_.lineFor(position) != nullptr,
            .leads = blocks_[position].IsEncrypted && !isLast(position)};
  }

  // The image `writer` made of block `position` from `source`, once every
  // piece of it is `fed`.
  std::expected<std::string_view, Failure> imageOf(int position, RestoredImageWriter& writer,
                                                   const std::expected<void, Failure>& fed, const PieceSource& source) {
    if (!fed) return std::unexpected(fed.error());
    if (source.cut || !blocks_[position].Data.intact()) return cutShort(position);
    return writer.image();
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

  std::unexpected<Failure> cutShort(int position) const {
    return imageFailure("block file " + quotedIfUnclear(blocks_[position].Filename) + " was cut short while being read");
  }

  // Checks `image` against the manifest's line for `position` with the
  // digest `writer` took as it was written.
  ImageCheck checkFor(int position, std::string_view image, RestoredImageWriter& writer) {
    return ImageCheck(verdict_.lineFor(position), nameOf(position, image), writer.takeDigest());
  }

  std::string nameOf(int position, std::string_view image) const {
    return restoredImageName(position, blocks_[position].IsEncrypted, detectFileType(image));
  }

  // Every image but the last carries the description that the next key needs.
  std::expected<void, Failure> learnDescription(int position, std::string_view image, ImageCheck& check) {
    if (isLast(position)) {
      console_.print("Decrypted final block " + std::to_string(position) +
                     " (no description extraction needed)\n");
      return {};
    }
    auto description = extractDescriptionFromMetadata(image, writer_->leads());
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

  // Gives the image of `position` its name, once it has proved to be the
  // one the manifest lists (when there is one).
  std::expected<void, Failure> save(int position, std::string_view image, ImageCheck& check,
                                    RestoredImageWriter& writer) {
    if (auto named = checkOutputStillNamed(); !named) return named;
    const std::string name = nameOf(position, image);
    const auto committed = writer.commit(name, blocks_[position].Data.permissionLimit(), check);
    if (!committed) return std::unexpected(committed.error());
    if (*committed == RestoredImageWriter::Commit::kNotTheListedImage) return mismatch(position, image, check, true);
    verdict_.saved(position);
    ++saved_;
    console_.print("Saved: " + joinPath(outputDir_, name) + "\n");
    removeEarlierDamage(position);
    return {};
  }

  // A damaged copy that an earlier run kept of an image that has now proved
  // right is stale: a clean rerun leaves a clean directory. Without a line
  // in the manifest nothing proved the image, and nothing is removed.
  void removeEarlierDamage(int position) const {
    if (verdict_.lineFor(position) == nullptr) return;
    for (const std::string& line : removeEarlierDamagedCopies(*out_, position, blocks_[position].IsEncrypted)) {
      console_.printLine(line);
    }
  }

  // The images go in through the handle whatever happens to the path; once
  // the path leads elsewhere, the user would look for them in the wrong
  // place, so the run stops and says where they are.
  std::expected<void, Failure> checkOutputStillNamed() const {
    auto moved = out_->moved(saved_);
    if (!moved) return {};
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(*moved), true});
  }

  // An image that is not the one the manifest lists ends the run; when
  // `keep`, it stays where the user can look at it.
  std::unexpected<Failure> mismatch(int position, std::string_view image, const ImageCheck& check, bool keep) {
    std::string cause = verdict_.mismatch(position, image, check, *out_, keep, options_.fileSystem);
    if (const auto moved = out_->moved(saved_)) cause += "; but " + *moved;
    return std::unexpected(Failure{std::string(kInvalidOriginalImage), std::move(cause), true});
  }

  const std::vector<Block>& blocks_;
  const std::string& outputDir_;  // as the user gave it, for messages
  const Console& console_;
  const ExtractionOptions& options_;
  ManifestVerdict verdict_;
  ProgressLine progressLine_;
  std::optional<OutputDirectory> out_;
  std::optional<RestoredImageWriter> writer_;
  // After what it writes through, so that its thread stops before they go.
  std::optional<PendingClear> pending_;
  bool roomMade_ = false;  // the image being decrypted was dropped for the clear one
  int saved_ = 0;  // images written under their names
  bool blocksInMemory_ = false;  // every page of every block, when the run began
  DescriptionTable descriptions_;
  DigestTable originalMD5s_;
};

}  // namespace

std::expected<void, Failure> extractImages(const std::vector<Block>& blocks, const std::string& genesisDescription,
                                           const std::string& outputDir, const Console& console,
                                           const ExtractionOptions& options) {
  return Extraction(blocks, genesisDescription, outputDir, console, options).run();
}

}  // namespace nft
