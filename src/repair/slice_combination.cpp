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

// The stripe's part of every input, and the inputs it wholly fills, whose
// products go through the many-output kernel together: every output's
// factors for them, row by row.
struct StripeParts {
  std::vector<std::span<const std::uint8_t>> parts;
  std::vector<const std::uint8_t*> full;
  std::vector<std::size_t> fullInputs;
  std::vector<std::uint16_t> factors;
  std::vector<std::uint8_t*> sums;
};

std::expected<void, std::string> combine(const SliceCombination& combination, const StripeSink& sink,
                                         std::size_t width) {
  const std::size_t outputs = combination.outputs();
  const std::size_t inputCount = combination.inputs.size();
  auto sums = ByteBuffer::allocate(outputs * width);
  // An input of odd length (the last slice of a file) has its odd tail
  // copied out with its zero padding, into a place of its own, since
  // several can end in one stripe.
  std::vector<std::size_t> tailSlot(inputCount, 0);
  std::size_t oddInputs = 0;
  for (std::size_t i = 0; i < inputCount; ++i) {
    if (combination.inputs[i].size() % 2 != 0) tailSlot[i] = oddInputs++;
  }
  auto oddTails = ByteBuffer::allocate(std::max<std::size_t>(oddInputs, 1) * (width + 2));
  if (!sums || !oddTails) {
    return std::unexpected("no memory for " + std::to_string(outputs) + " stripes of recovery data");
  }
  StripeParts stripe;
  stripe.parts.resize(inputCount);
  stripe.full.reserve(inputCount);
  stripe.fullInputs.reserve(inputCount);
  stripe.factors.reserve(outputs * inputCount);
  for (std::size_t j = 0; j < outputs; ++j) stripe.sums.push_back(sums->data() + j * width);
  for (std::size_t offset = 0; offset < combination.sliceSize; offset += width) {
    const std::size_t length = std::min(width, combination.sliceSize - offset);
    stripe.full.clear();
    stripe.fullInputs.clear();
    for (std::size_t i = 0; i < inputCount; ++i) {
      stripe.parts[i] = stripeOf(combination.inputs[i], offset, length, oddTails->data() + tailSlot[i] * (width + 2));
      if (stripe.parts[i].size() == length) {
        stripe.full.push_back(stripe.parts[i].data());
        stripe.fullInputs.push_back(i);
      }
    }
    std::memset(sums->data(), 0, outputs * width);
    stripe.factors.clear();
    for (std::size_t j = 0; j < outputs; ++j) {
      const std::uint16_t* row = combination.coefficients.data() + j * inputCount;
      for (const std::size_t i : stripe.fullInputs) stripe.factors.push_back(row[i]);
    }
    gf16::multiplyAddManyToMany(stripe.sums.data(), outputs, stripe.full.data(), stripe.factors.data(),
                                stripe.full.size(), length);
    for (std::size_t j = 0; j < outputs; ++j) {
      std::uint8_t* sum = sums->data() + j * width;
      const std::uint16_t* row = combination.coefficients.data() + j * inputCount;
      for (std::size_t i = 0; i < inputCount; ++i) {
        const auto part = stripe.parts[i];
        if (!part.empty() && part.size() != length && row[i] != 0) {
          gf16::multiplyAdd(sum, part.data(), row[i], part.size());
        }
      }
    }
    for (std::size_t j = 0; j < outputs; ++j) {
      if (auto sent = sink(j, offset, {sums->data() + j * width, length}); !sent) return sent;
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> combineSlices(const SliceCombination& combination, const StripeSink& sink,
                                               std::size_t stripeBytes) {
  if (auto shape = checkShape(combination, stripeBytes); !shape) return shape;
  if (combination.outputs() == 0 || combination.sliceSize == 0) return {};
  try {
    return combine(combination, sink, std::min(stripeBytes, combination.sliceSize));
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to combine slices");
  }
}

}  // namespace nft
