#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace nft {

/// At most this many items of one type are looked up in a file: a file
/// that lists more is read as if it listed these alone, so that a crafted
/// one costs no more than a real one.
inline constexpr std::size_t kHeifItemsOfATypeRead = 8;

/// The bytes of items found in a HEIF file, in the order its item
/// information lists them.
class HeifItems {
 public:
  /// A view into these items: held by name, since a view of a temporary
  /// would outlive it.
  std::span<const std::string_view> all() const& { return std::span(data_).first(count_); }
  std::span<const std::string_view> all() const&& = delete;
  /// Keeps `data` while fewer than kHeifItemsOfATypeRead are kept; false
  /// once full.
  bool add(std::string_view data) {
    if (count_ == data_.size()) return false;
    data_[count_++] = data;
    return true;
  }

 private:
  std::array<std::string_view, kHeifItemsOfATypeRead> data_{};
  std::size_t count_ = 0;
};

/// The items of `itemType` (four characters, such as "Exif") that the
/// file-level 'meta' box of the HEIF file `file` lists in its item
/// information ('iinf', entries of version 2 or 3), looked up in its item
/// locations ('iloc', versions 0 to 2). Only the first
/// kHeifItemsOfATypeRead such items count, and of these only those stored
/// unprotected, in this file, in one extent, at an offset in the file
/// (construction method 0) and wholly inside it; the others are passed
/// over. Every size, count and offset is checked against the bytes before
/// it is used; reads only inside `file`; allocates nothing.
HeifItems findHeifItemsOfType(std::string_view file, std::string_view itemType);

}  // namespace nft
