#pragma once

#include <functional>

namespace nft {

/// Calls `hook` (or nothing, once it is empty) each time createDirectories
/// has made a directory and before it opens it, so that a test can put
/// another directory in its place at that moment.
void afterDirectoryMadeForTesting(std::function<void()> hook);

/// Calls `hook` each time createDirectories is about to make a directory
/// it found missing, so that a test can make one there first.
void beforeDirectoryMadeForTesting(std::function<void()> hook);

}  // namespace nft
