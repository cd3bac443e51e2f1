#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <thread>

#include "chain/restored_image_writer.h"
#include "util/failure.h"

namespace nft {

/// A clear block's image, written on a thread of its own while the run goes
/// on with the block after it: no key is derived from it, so the chain need
/// not wait for its pieces to reach the disk. Only the writing is done
/// there; the image is checked and named on the run's own thread, in its
/// turn, once finish() has waited for it.
class ClearImageCopy {
 public:
  /// Writes the image into the writer it is handed, already begun, or says
  /// why it could not.
  using Job = std::function<std::expected<void, Failure>(RestoredImageWriter&)>;

  /// Starts `job` on `writer` on a thread of its own; null when no thread
  /// can be had, and the writer goes with it.
  static std::unique_ptr<ClearImageCopy> start(std::unique_ptr<RestoredImageWriter> writer, Job job);
  /// Waits for the thread, if finish() has not.
  ~ClearImageCopy();
  ClearImageCopy(const ClearImageCopy&) = delete;
  ClearImageCopy& operator=(const ClearImageCopy&) = delete;

  /// Waits for the job and gives what it gave; what it threw (memory that
  /// ran out) is thrown here instead, as if it had run on this thread.
  std::expected<void, Failure> finish();
  /// The writer, for the image, its check and its name; only after finish().
  RestoredImageWriter& writer() { return *writer_; }

 private:
  ClearImageCopy(std::unique_ptr<RestoredImageWriter> writer, Job job);
  void run();

  std::unique_ptr<RestoredImageWriter> writer_;
  Job job_;
  std::expected<void, Failure> result_;
  std::exception_ptr thrown_;
  // Last, so that the thread stops before what it works on goes.
  std::thread thread_;
};

}  // namespace nft
