#include "chain/clear_image_copy.h"

#include <utility>

#include "fs/removal_registry.h"

namespace nft {

ClearImageCopy::ClearImageCopy(std::unique_ptr<RestoredImageWriter> writer, Job job)
    : writer_(std::move(writer)), job_(std::move(job)) {}

std::unique_ptr<ClearImageCopy> ClearImageCopy::start(std::unique_ptr<RestoredImageWriter> writer, Job job) {
  std::unique_ptr<ClearImageCopy> copy(new ClearImageCopy(std::move(writer), std::move(job)));
  // The thread must never take an interrupt: the handler's cleanup assumes
  // it runs while the main thread is outside a step it has held them for.
  // A thread starts with the mask of the one that makes it.
  InterruptsHeld held;
  try {
    copy->thread_ = std::thread([raw = copy.get()] { raw->run(); });
  } catch (const std::exception&) {
    return nullptr;
  }
  return copy;
}

ClearImageCopy::~ClearImageCopy() {
  if (thread_.joinable()) thread_.join();
}

// Whatever the job throws is caught here: a throw out of a thread's
// function would end the process.
void ClearImageCopy::run() {
  try {
    result_ = job_(*writer_);
  } catch (...) {
    thrown_ = std::current_exception();
  }
}

std::expected<void, Failure> ClearImageCopy::finish() {
  if (thread_.joinable()) thread_.join();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  return std::move(result_);
}

}  // namespace nft
