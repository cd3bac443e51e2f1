#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "chain/image_check.h"
#include "chain/piece_worker.h"
#include "fs/descriptor.h"
#include "fs/file_contents.h"
#include "fs/file_system_seams.h"
#include "fs/permission_limit.h"
#include "fs/safe_write.h"
#include "util/byte_buffer.h"
#include "util/failure.h"

namespace nft {

/// Writes the restored images into the output directory, one at a time: an
/// image passes through a few small buffers into a file that has no name
/// yet and is read back from that file to be searched, so that a run needs
/// the same little memory at any block size. A second thread (PieceWorker)
/// writes each piece, looks through it for the description's leads and
/// takes its digest while the next is decrypted; a file whose size then
/// differs is never named. (Its owner could still rewrite its pages through
/// /proc meanwhile; nobody else can reach a file with no name.) Where that
/// cannot be done (no such file here, a failed write, a file that cannot be
/// mapped), the image is made whole in memory instead and written when it
/// is named, so that any failure is reported there, as for an image written
/// whole.
class RestoredImageWriter {
 public:
  /// Puts the next `length` bytes of an image at `out`.
  using Fill = std::function<void(std::uint8_t* out, std::size_t length)>;
  /// What became of an image given a name.
  enum class Commit {
    kNamed,
    /// The check found it is not the image the manifest lists: it has no name.
    kNotTheListedImage,
  };

  /// Writes into the directory open as `dir`; `dirPath` names it for the
  /// system, `shownDir` (as the user gave it) in messages. No image is
  /// larger than `largest` bytes. With `inMemory`, every image is made
  /// whole in memory, as where it cannot be written a piece at a time;
  /// with `oneThread`, every piece is dealt with on this thread, as where
  /// no second one can be started. Each file is begun with `seams`. All
  /// the references must outlive this.
  RestoredImageWriter(const Descriptor& dir, const std::string& dirPath, const std::string& shownDir,
                      std::size_t largest, bool inMemory, bool oneThread, const FileSystemSeams& seams);
  RestoredImageWriter(const RestoredImageWriter&) = delete;
  RestoredImageWriter& operator=(const RestoredImageWriter&) = delete;
  ~RestoredImageWriter();

  /// What is taken of an image as it is written.
  using Taken = PieceWorker::Taken;
  /// Starts the next image, dropping what is left of the one before.
  /// `sizeHint` is its size where it may go past the page cache (which a
  /// large one does, where it can), 0 where it must not; `taken` says what
  /// is taken of it as it is written. Fails only for want of memory.
  std::expected<void, Failure> begin(Taken taken, std::size_t sizeHint);
  /// Whether the image begun is being made whole in memory rather than
  /// written a piece at a time.
  bool inMemory() const { return inMemory_; }
  /// Whether a piece of the image begun could not be written into its
  /// file: the next append() goes on in memory.
  bool writeFailed() const { return !inMemory_ && worker_ && worker_->writeFailed(); }
  /// Adds the next piece of the image: `length` bytes that `fill` puts in
  /// place. Every piece but the last is kPieceBytes long.
  std::expected<void, Failure> append(std::size_t length, const Fill& fill);
  /// The whole image as written, once every piece is done with; valid
  /// until the next begin().
  std::expected<std::string_view, Failure> image();
  /// Where the leads of the description's patterns first occur in the
  /// image (see TextPatternLeads), where begin() asked for them; null
  /// where it did not. Valid after image().
  const TextPatternLeads* leads() const { return taken_.leads ? &done_.leads : nullptr; }
  /// The digest begin() asked for (none when it did not), to check the
  /// image with; valid after image().
  std::optional<std::expected<std::string, std::string>> takeDigest() {
    return std::exchange(done_.digest, std::nullopt);
  }

  /// Drops the image begun, its file, which gives its room on the disk
  /// back, and the memory an image made whole takes; the next image is
  /// begun as ever. Allocates nothing.
  void drop();

  /// Gives the image its name `name`, no more readable than `limit`
  /// allows, once `check` finds it is the image the manifest lists. A file
  /// already at the name is replaced, never followed.
  std::expected<Commit, Failure> commit(const std::string& name, const PermissionLimit& limit, ImageCheck& check);

 private:
  void forgetImage();
  bool startFile();
  std::expected<void, Failure> reserveWhole();
  std::expected<void, Failure> moveIntoMemory();
  std::uint8_t* nextPiece();
  std::expected<Commit, Failure> commitFile(const std::string& name, const WriteOptions& options, ImageCheck& check);
  std::expected<Commit, Failure> commitWhole(const std::string& name, const WriteOptions& options, ImageCheck& check);

  const Descriptor& dir_;
  const std::string& dirPath_;
  const std::string& shownDir_;
  const std::size_t largest_;
  const bool inMemoryOnly_;
  const bool oneThread_;
  const FileSystemSeams seams_;  // a copy: a caller's may be a temporary

  Taken taken_;                         // of the image being written
  bool inMemory_ = false;               // the image being written is made whole in memory
  std::optional<FileInProgress> file_;  // where it goes a piece at a time, until it has its name
  std::optional<FileContents> written_;  // the file's bytes, mapped
  ByteBuffer pieces_;                   // a ring: the worker deals with some while the next is filled
  ByteBuffer whole_;                    // the image in memory, where it cannot go a piece at a time
  std::size_t size_ = 0;   // of the image so far
  std::size_t count_ = 0;  // pieces so far
  PieceWorker::Image done_;  // what the worker made of the image, once image() has waited for it
  // Last, so that its thread stops before what it works on goes.
  std::optional<PieceWorker> worker_;
};

}  // namespace nft
