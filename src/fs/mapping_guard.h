#pragma once

#include <cstddef>

namespace nft {

/// Keeps a read-only file mapping from killing the process when its file
/// is truncated by someone else: touching a page past the new end of the
/// file raises SIGBUS, which is caught here; the rest of the range is
/// replaced with zero pages so that the reader carries on, and the range is
/// marked damaged for the reader to see afterwards.
///
/// The registry is fixed-size and lock-free: the program has one thread.
class MappingGuard {
 public:
  /// Registers [start, start + length); false when the registry is full.
  static bool watch(const void* start, std::size_t length);
  /// Forgets the range that begins at `start`.
  static void forget(const void* start);
  /// True once a fault has been caught in the range that begins at `start`.
  static bool isDamaged(const void* start);
};

}  // namespace nft
