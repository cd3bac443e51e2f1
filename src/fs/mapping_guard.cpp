/*
 * Keeps a fixed table of watched address ranges that the main thread fills and clears with watch
 * and forget, while a SIGBUS handler, on any thread, only reads it. On a fault inside a watched
 * range, the handler maps anonymous zero pages over the range from the faulting page to its end
 * and marks the range damaged, so the retried access reads zeros. A fault outside every range
 * restores the default action, so the retried access ends the process as usual. install must
 * succeed before watch accepts any range.
 */
#include "fs/mapping_guard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace nft {

namespace {

struct WatchedRange {
  std::atomic<std::uintptr_t> start{0};  // 0: the slot is free
  std::atomic<std::uintptr_t> end{0};
  std::atomic<int> damaged{0};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "the handler reads the table");

constexpr std::size_t kMaxRanges = 64;
WatchedRange gRanges[kMaxRanges];
bool gHandlerInstalled = false;
// Kept when sysconf gives no positive size.
std::uintptr_t gPageSize = 4096;  // read once at installation: the handler calls nothing it need not

WatchedRange* rangeContaining(std::uintptr_t address) {
  for (WatchedRange& range : gRanges) {
    if (range.start != 0 && address >= range.start && address < range.end) return &range;
  }
  return nullptr;
}

WatchedRange* rangeStartingAt(const void* start) {
  for (WatchedRange& range : gRanges) {
    if (range.start != 0 && range.start == reinterpret_cast<std::uintptr_t>(start)) return &range;
  }
  return nullptr;
}

void onBusError(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  WatchedRange* range = rangeContaining(address);
  // Rounds down to the page start: with 4096-byte pages, 0x12345 gives 0x12000.
  const std::uintptr_t page = address & ~(gPageSize - 1);
  if (range == nullptr ||
      ::mmap(reinterpret_cast<void*>(page), range->end - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
    // Not ours, or beyond repair: let the signal do what it would have done.
    ::signal(signal, SIG_DFL);
    return;
  }
  range->damaged = 1;
}

}  // namespace

bool MappingGuard::install() {
  if (gHandlerInstalled) return true;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize > 0) gPageSize = static_cast<std::uintptr_t>(pageSize);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  gHandlerInstalled = ::sigaction(SIGBUS, &action, nullptr) == 0;
  return gHandlerInstalled;
}

bool MappingGuard::watch(const void* start, std::size_t length) {
  if (!gHandlerInstalled || start == nullptr || length == 0) return false;
  for (WatchedRange& range : gRanges) {
    if (range.start != 0) continue;
    range.damaged = 0;
    range.end = reinterpret_cast<std::uintptr_t>(start) + length;
    // Stored after end and damaged, since the handler takes a non-zero start to mean the slot is
    // in use; it then never sees a half-filled slot.
    range.start = reinterpret_cast<std::uintptr_t>(start);
    return true;
  }
  return false;
}

void MappingGuard::forget(const void* start) {
  // A zero start frees the slot for the next watch; damaged is reset there.
  if (WatchedRange* range = rangeStartingAt(start)) range->start = 0;
}

bool MappingGuard::isDamaged(const void* start) {
  const WatchedRange* range = rangeStartingAt(start);
  return range != nullptr && range->damaged != 0;
}

}  // namespace nft
