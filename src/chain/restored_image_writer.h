#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chain/background_digest.h"
#include "chain/image_check.h"
#include "fs/descriptor.h"
#include "fs/file_contents.h"
#include "fs/file_system_seams.h"
#include "fs/permission_limit.h"
#include "fs/safe_write.h"
#include "util/byte_buffer.h"
#include "util/failure.h"

namespace nft {

/// Writes the restored images into the output directory, one at a time: an
/// image passes through a small buffer into a file that has no name yet
/// and is read back from that file to be searched, so that a run needs the
/// same little memory at any block size; its digest is taken of each piece
/// as it goes into the file, and a file whose size then differs is never
/// named. (Its owner could still rewrite its pages through /proc meanwhile;
/// nobody else can reach a file with no name.) Where that cannot be done (no such file here, a
/// failed write, a file that cannot be mapped), the image is made whole in
/// memory instead and written when it is named, so that any failure is
/// reported there, as for an image written whole.
class RestoredImageWriter {
 public:
  /// Puts the next `length` bytes of an image at `out`, made from `in`:
  /// decrypted, or copied.
  using Fill = std::function<void(const std::uint8_t* in, std::uint8_t* out, std::size_t length)>;
  /// What became of an image given a name.
  enum class Commit {
    kNamed,
    /// The check found it is not the image the manifest lists: it has no name.
    kNotTheListedImage,
  };

  /// Writes into the directory open as `dir`; `dirPath` names it for the
  /// system, `shownDir` (as the user gave it) in messages. No image is
  /// larger than `largest` bytes. With `inMemory`, every image is made
  /// whole in memory, as where it cannot be written a piece at a time.
  /// Each file is begun with `seams`. All the references must outlive this.
  RestoredImageWriter(const Descriptor& dir, const std::string& dirPath, const std::string& shownDir,
                      std::size_t largest, bool inMemory, const FileSystemSeams& seams);
  RestoredImageWriter(const RestoredImageWriter&) = delete;
  RestoredImageWriter& operator=(const RestoredImageWriter&) = delete;
  ~RestoredImageWriter();

  /// Starts the next image, dropping what is left of the one before. With
  /// `digested`, its SHA-256 is taken on a second thread as it is written.
  /// Fails only for want of memory.
  std::expected<void, Failure> begin(bool digested);
  /// Adds the next piece of the image: `in.size()` bytes that `fill` puts
  /// in place. Every piece but the last is a multiple of 64 bytes long.
  std::expected<void, Failure> append(std::string_view in, const Fill& fill);
  /// The whole image as written; valid until the next begin().
  std::expected<std::string_view, Failure> image();
  /// The digest begin() started (null when none was asked for, or there
  /// was no memory for it), to check the image with.
  std::unique_ptr<BackgroundSha256> takeDigest() { return std::move(digest_); }

  /// Gives the image its name `name`, no more readable than `limit`
  /// allows, once `check` finds it is the image the manifest lists. A file
  /// already at the name is replaced, never followed.
  std::expected<Commit, Failure> commit(const std::string& name, const PermissionLimit& limit, ImageCheck& check);

 private:
  bool startFile();
  std::expected<void, Failure> reserveWhole();
  std::expected<void, Failure> moveIntoMemory(std::string_view pending);
  std::uint8_t* nextPiece();
  std::expected<Commit, Failure> commitFile(const std::string& name, const WriteOptions& options, ImageCheck& check);
  std::expected<Commit, Failure> commitWhole(const std::string& name, const WriteOptions& options, ImageCheck& check);

  const Descriptor& dir_;
  const std::string& dirPath_;
  const std::string& shownDir_;
  const std::size_t largest_;
  const bool inMemoryOnly_;
  const FileSystemSeams seams_;  // a copy: a caller's may be a temporary

  bool inMemory_ = false;               // the image being written is made whole in memory
  std::optional<FileInProgress> file_;  // where it goes a piece at a time, until it has its name
  std::optional<FileContents> written_;  // the file's bytes, mapped
  ByteBuffer pieces_;                   // two: one is digested while the next is filled and written
  ByteBuffer whole_;                    // the image in memory, where it cannot go a piece at a time
  std::unique_ptr<BackgroundSha256> digest_;
  std::size_t size_ = 0;   // of the image so far
  std::size_t count_ = 0;  // pieces so far
};

}  // namespace nft
