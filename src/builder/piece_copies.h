#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "util/byte_buffer.h"

namespace nft {

/// Images go through memory this many bytes at a time.
inline constexpr std::size_t kImagePieceBytes = std::size_t{1} << 20;

/// Hands `use` each piece of `bytes` in turn, kImagePieceBytes at most,
/// each first copied to the start of `buffer` (which holds a piece), so
/// that whatever is done with a copy (digesting it, keeping it, encrypting
/// it in place, writing it) sees one set of bytes, whatever happens
/// meanwhile to a file `bytes` may be a mapping of. Stops at the first
/// failure `use` returns, and returns it.
template <typename UsePiece>
std::expected<void, std::string> forEachPieceCopy(std::string_view bytes, ByteBuffer& buffer, UsePiece use) {
  for (std::size_t done = 0; done < bytes.size(); done += kImagePieceBytes) {
    const std::string_view piece = bytes.substr(done, kImagePieceBytes);
    std::copy(piece.begin(), piece.end(), buffer.data());
    if (auto used = use(buffer.view().substr(0, piece.size())); !used) return used;
  }
  return {};
}

}  // namespace nft
