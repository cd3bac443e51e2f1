#pragma once

#include <cstddef>
#include <string_view>

namespace nft {

/// Images and blocks go through memory this many bytes at a time: a piece
/// is made, used and forgotten while it is still in the processor's cache,
/// and a run needs the same little memory at any size.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

/// Hands `use` each piece of `bytes` in turn, kPieceBytes at most, with
/// where it starts. Stops at the first failure `use` returns (anything that
/// tests false, such as a std::expected), and returns it.
template <typename Result, typename UsePiece>
Result forEachPiece(std::string_view bytes, UsePiece use) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
    if (Result used = use(offset, bytes.substr(offset, kPieceBytes)); !used) return used;
  }
  return Result{};
}

}  // namespace nft
