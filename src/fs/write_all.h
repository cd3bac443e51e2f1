#pragma once

#include <string_view>

namespace nft {

/// Writes all of `bytes` to `fd`, going on after interrupted and short
/// writes; returns 0, or the errno of the write that failed.
int writeAll(int fd, std::string_view bytes);

}  // namespace nft
