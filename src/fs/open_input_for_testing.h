#pragma once

#include <functional>

namespace nft {

/// Calls `hook` (or nothing, once it is empty) each time openInput has
/// looked a name up and before it opens the file for reading, so that a test
/// can swap what stands at the name at that moment.
void afterInputLookupForTesting(std::function<void()> hook);

/// Makes openInput behave as on a system without /proc.
void openInputWithoutProcForTesting(bool withoutProc);

}  // namespace nft
