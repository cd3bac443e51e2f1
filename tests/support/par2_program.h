#pragma once

#include <string>

namespace nft::testing {

/// The path of Debian's par2 on PATH, the oracle of the recovery data; empty
/// when it is not installed (scripts/install-deps.sh installs it), and the
/// tests that need it skip.
std::string par2Program();

}  // namespace nft::testing
