#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "util/byte_buffer.h"
#include "util/pieces.h"

namespace nft {

/// Hands `use` each piece of `bytes` in turn, kPieceBytes at most,
/// each first copied to the start of `buffer` (which holds a piece), so
/// that whatever is done with a copy (digesting it, keeping it, encrypting
/// it in place, writing it) sees one set of bytes, whatever happens
/// meanwhile to a file `bytes` may be a mapping of. Stops at the first
/// failure `use` returns, and returns it.
template <typename UsePiece>
std::expected<void, std::string> forEachPieceCopy(std::string_view bytes, ByteBuffer& buffer, UsePiece use) {
  return forEachPiece<std::expected<void, std::string>>(bytes, [&](std::size_t, std::string_view piece) {
    std::copy(piece.begin(), piece.end(), buffer.data());
    return use(buffer.view().substr(0, piece.size()));
  });
}

}  // namespace nft
