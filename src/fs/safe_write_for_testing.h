#pragma once

#include <functional>

namespace nft {

/// Makes replaceFileContents and createFileIn write as they do on a file
/// system without O_TMPFILE, so that tests reach that path too.
void useNamedTemporariesForTesting(bool named);

/// Calls `hook` (or nothing, once it is empty) each time a file being
/// written has been created and before its bytes go in, so that a test can
/// rename or replace its directory at that moment.
void afterTemporaryCreatedForTesting(std::function<void()> hook);

}  // namespace nft
