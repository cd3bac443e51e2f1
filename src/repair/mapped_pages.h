#pragma once

#include <cstdint>
#include <span>

namespace nft {

/// Lets go of the whole pages within `bytes`, part of a read-only file mapping
/// that has been read: they leave this process's resident memory and stay
/// in the page cache, so that reading gigabytes through a mapping costs no
/// more memory than a stripe of it, as the system counts memory. Read again,
/// they come back from the cache. Never for bytes that are not such a mapping.
void letGoOfMappedPages(std::span<const std::uint8_t> bytes);

}  // namespace nft
