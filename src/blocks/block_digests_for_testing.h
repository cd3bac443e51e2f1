#pragma once

#include <optional>

#include "blocks/block_digests.h"

namespace nft {

/// Makes BlockDigests::orderFor() give `order` whatever is in memory (none:
/// as it finds), so that tests can run either order through a whole run.
void forceDigestOrderForTesting(std::optional<BlockDigests::Order> order);

}  // namespace nft
