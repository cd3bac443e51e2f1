#pragma once

#include <cstddef>

namespace nft {

/// Keeps a read-only file mapping from killing the process when its file
/// is truncated by someone else: touching a page past the new end of the
/// file raises SIGBUS, which is caught here; the rest of the range is
/// replaced with zero pages so that the reader carries on, and the range is
/// marked damaged for the reader to see afterwards.
///
/// The handler is installed once, as the process is set up, before any
/// other thread starts; until then no range can be watched, and a file is
/// read rather than mapped. Ranges are watched and forgotten by the main
/// thread only; the handler, on whichever thread touched the page, only
/// reads the table and marks a range.
class MappingGuard {
 public:
  /// Installs the SIGBUS handler; false when the system refuses it.
  static bool install();
  /// Registers [start, start + length); false when the handler is not
  /// installed or the registry is full.
  static bool watch(const void* start, std::size_t length);
  /// Forgets the range that begins at `start`.
  static void forget(const void* start);
  /// True once a fault has been caught in the range that begins at `start`.
  static bool isDamaged(const void* start);
};

}  // namespace nft
