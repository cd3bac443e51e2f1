#pragma once

#include <functional>
#include <string>

#include "fs/file_system_seams.h"

namespace nft {

/// What a test may vary in building a chain; a real run takes the defaults.
struct BuilderSeams {
  /// How the block directory is made and each file written into it or
  /// beside it (see writeChain).
  FileSystemSeams fileSystem{};
  /// Called with an image's path each time the plan has searched it for its
  /// description and before it takes its digests, so that a test can
  /// change the file between the two.
  std::function<void(const std::string&)> afterDescriptionSearch{};
};

}  // namespace nft
