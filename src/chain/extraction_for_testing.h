#pragma once

namespace nft {

/// Makes extractImages make every image whole in memory, the way it goes
/// where an image cannot be written a piece at a time, so that tests can
/// hold the two ways to each other.
void makeImagesInMemoryForTesting(bool inMemory);

}  // namespace nft
