#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nft {

/// Advances a CRC-32 register over `bytes`. The register is all ones before
/// the first byte; the CRC is its complement.
using Crc32Update = std::uint32_t (*)(std::uint32_t state, std::span<const std::uint8_t> bytes);

/// One way of computing the CRC-32, named so that tests can hold every way
/// this processor offers to the same answers and benchmarks can time each.
struct NamedCrc32 {
  std::string_view name{};
  Crc32Update update = nullptr;
};

/// Every way this processor can run, the portable one first and the one
/// Crc32 uses last.
const std::vector<NamedCrc32>& availableCrc32Paths();

}  // namespace nft
