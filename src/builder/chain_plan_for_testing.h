#pragma once

#include <functional>
#include <string>

namespace nft {

/// Calls `hook` (or nothing, once it is empty) with an image's path each
/// time the plan has searched it for its description and before it takes
/// its digests, so that a test can change the file between the two.
void afterDescriptionSearchForTesting(std::function<void(const std::string&)> hook);

}  // namespace nft
