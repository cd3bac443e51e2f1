#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nft::testing {

/// `value` as `width` big-endian bytes (the low ones, when it is wider).
std::string bigEndian(std::uint64_t value, std::size_t width);

/// An ISO base media box: a 32-bit size, `type`, `payload`.
std::string isobmffBox(std::string_view type, std::string_view payload);

/// A full box: `version`, flags of 0, then `body`.
std::string isobmffFullBox(std::string_view type, std::uint8_t version, std::string_view body);

/// A file type box of `major` (minor version 0) and `compatible` brands.
std::string ftypBox(std::string_view major, const std::vector<std::string_view>& compatible);

/// An item information entry ('infe') of version 2 (16-bit ID) or 3
/// (32-bit ID), with an empty item name.
std::string itemInfoEntry(std::uint32_t id, std::string_view type, std::uint8_t version = 2,
                          std::uint16_t protection = 0);

/// An item information box ('iinf') of version 0 listing `entries`.
std::string itemInfoBox(const std::vector<std::string>& entries);

/// A file of `ftyp`, a 'meta' box whose body `metaBody` gives, and an
/// 'mdat' box that holds `data` and ends the file. `metaBody` is handed the
/// offset in the file at which `data` will stand; its size must not depend
/// on it.
std::string heifFile(std::string_view ftyp, const std::function<std::string(std::uint64_t dataAt)>& metaBody,
                     std::string_view data);

/// A HEIC file whose one item has `type` and holds `data`, as heif-enc lays
/// out its metadata: 'iinf' of version 0, 'iloc' of version 1 with 4-byte
/// offsets and lengths.
std::string heifWithItem(std::string_view type, std::string_view data);

}  // namespace nft::testing
