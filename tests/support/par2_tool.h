#pragma once

#include <string>

namespace nft::testing {

/// The par2 program on PATH, or empty when it is not installed; tests that
/// run it skip without it.
std::string par2Program();

}  // namespace nft::testing
