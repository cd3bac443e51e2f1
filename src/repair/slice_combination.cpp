#include "repair/slice_combination.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "repair/gf16.h"
#include "util/byte_buffer.h"

namespace nft {
namespace {

std::expected<void, std::string> checkShape(const SliceCombination& combination, std::size_t stripeBytes) {
  if (combination.sliceSize % 4 != 0) return std::unexpected("a slice size must be a multiple of 4");
  if (stripeBytes == 0 || stripeBytes % 4 != 0) return std::unexpected("a stripe must be a nonzero multiple of 4 bytes");
  if (!combination.inputs.empty() && combination.coefficients.size() % combination.inputs.size() != 0) {
    return std::unexpected("the coefficients do not make whole rows");
  }
  for (const auto& input : combination.inputs) {
    if (input.size() > combination.sliceSize) return std::unexpected("an input slice is longer than the slice size");
  }
  return {};
}

// The part of `input` that lies in [offset, offset + width), as a whole
// number of words: an odd tail is copied out with a zero high byte, since a
// file's last slice may end mid-word.
std::span<const std::uint8_t> stripeOf(std::span<const std::uint8_t> input, std::size_t offset, std::size_t width,
                                       std::uint8_t* oddTail) {
  if (offset >= input.size()) return {};
  const std::size_t available = std::min(width, input.size() - offset);
  if (available % 2 == 0) return input.subspan(offset, available);
  std::memcpy(oddTail, input.data() + offset, available);
  oddTail[available] = 0;
  return {oddTail, available + 1};
}

}  // namespace

std::expected<void, std::string> combineSlices(const SliceCombination& combination, const StripeSink& sink,
                                               std::size_t stripeBytes) {
  if (auto shape = checkShape(combination, stripeBytes); !shape) return shape;
  const std::size_t outputs = combination.outputs();
  if (outputs == 0 || combination.sliceSize == 0) return {};
  const std::size_t width = std::min(stripeBytes, combination.sliceSize);
  auto sums = ByteBuffer::allocate(outputs * width);
  auto oddTail = ByteBuffer::allocate(width + 2);
  if (!sums || !oddTail) return std::unexpected("no memory for " + std::to_string(outputs) + " stripes of recovery data");
  const std::size_t inputCount = combination.inputs.size();
  for (std::size_t offset = 0; offset < combination.sliceSize; offset += width) {
    const std::size_t stripe = std::min(width, combination.sliceSize - offset);
    std::memset(sums->data(), 0, outputs * width);
    for (std::size_t i = 0; i < inputCount; ++i) {
      const auto part = stripeOf(combination.inputs[i], offset, stripe, oddTail->data());
      if (part.empty()) continue;
      for (std::size_t j = 0; j < outputs; ++j) {
        const std::uint16_t factor = combination.coefficients[j * inputCount + i];
        if (factor != 0) gf16::multiplyAdd(sums->data() + j * width, part.data(), factor, part.size());
      }
    }
    for (std::size_t j = 0; j < outputs; ++j) {
      if (auto sent = sink(j, offset, {sums->data() + j * width, stripe}); !sent) return sent;
    }
  }
  return {};
}

}  // namespace nft
