/*
 * Computes output slices that are linear combinations over GF(2^16) of input slices, one stripe at
 * a time, and hands each finished stripe to a sink. Inputs come either from memory (HeldInputs) or
 * through a reader callback (ReadInputs); both feed one combine loop through InputStripes. Within
 * a stripe, the inputs that fill it go through one many-to-many kernel call, and those that end
 * inside it are added one at a time. Coefficients form a row-major matrix, one row per output and
 * one column per input.
 */
#include "repair/slice_combination.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "repair/gf16.h"
#include "util/byte_buffer.h"

namespace nft {
namespace {

std::expected<void, std::string> checkShape(std::size_t sliceSize, std::span<const std::size_t> inputSizes,
                                            std::size_t coefficients, std::size_t stripeBytes) {
  if (sliceSize % 4 != 0) return std::unexpected("a slice size must be a multiple of 4");
  if (stripeBytes == 0 || stripeBytes % 4 != 0) return std::unexpected("a stripe must be a nonzero multiple of 4 bytes");
  // The coefficients must split into whole rows of inputSizes.size(): with 3 inputs, 6
  // coefficients make two rows.
  if (!inputSizes.empty() && coefficients % inputSizes.size() != 0) {
    return std::unexpected("the coefficients do not make whole rows");
  }
  for (const std::size_t size : inputSizes) {
    if (size > sliceSize) return std::unexpected("an input slice is longer than the slice size");
  }
  return {};
}

// Where the stripes of the inputs come from: `part(i, offset, available)`
// gives the `available` bytes of input i from `offset` as a whole number of
// words. An odd tail (a file's last slice may end mid-word) is given with a
// zero high byte in a place of the input's own, since several inputs can end
// in one stripe.
class InputStripes {
 public:
  virtual ~InputStripes() = default;
  virtual std::expected<std::span<const std::uint8_t>, std::string> part(std::size_t i, std::size_t offset,
                                                                          std::size_t available) = 0;
};

class HeldInputs final : public InputStripes {
 public:
  HeldInputs(std::span<const std::span<const std::uint8_t>> inputs, std::uint8_t* tails, std::size_t width)
      : inputs_(inputs), tails_(tails), width_(width), tailSlot_(inputs.size(), 0) {
    std::size_t odd = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (inputs[i].size() % 2 != 0) tailSlot_[i] = odd++;
    }
  }
  // This count sizes the tails buffer, which holds one slot of width + 2 bytes per odd input.
  static std::size_t oddInputs(std::span<const std::span<const std::uint8_t>> inputs) {
    return static_cast<std::size_t>(std::ranges::count_if(inputs, [](auto input) { return input.size() % 2 != 0; }));
  }

  std::expected<std::span<const std::uint8_t>, std::string> part(std::size_t i, std::size_t offset,
                                                                  std::size_t available) override {
    const auto input = inputs_[i];
    // Width and every offset are multiples of 4, so an odd length can only be an input's final
    // bytes. An even length is returned in place, with no copy.
    if (available % 2 == 0) return input.subspan(offset, available);
    std::uint8_t* tail = tails_ + tailSlot_[i] * (width_ + 2);
    // The tail is copied with a zero byte after it, so the span ends on a whole word; the slot has
    // room for width + 1 bytes.
    std::memcpy(tail, input.data() + offset, available);
    tail[available] = 0;
    return std::span<const std::uint8_t>{tail, available + 1};
  }

 private:
  std::span<const std::span<const std::uint8_t>> inputs_;
  std::uint8_t* tails_;
  std::size_t width_;
  std::vector<std::size_t> tailSlot_;
};

// Each input is read into a slot of its own, a stripe and its padding
// long, starting on a cache line so that the kernel's vector loads do not
// straddle two.
inline constexpr std::size_t kSlotAlignment = 64;

// Rounds width + 2 up to a multiple of 64: a width of 4096 gives 4160-byte slots.
std::size_t readSlotBytes(std::size_t width) { return (width + 2 + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment; }

class ReadInputs final : public InputStripes {
 public:
  ReadInputs(const InputReader& read, std::uint8_t* buffer, std::size_t width)
      : read_(read), buffer_(buffer), slotBytes_(readSlotBytes(width)) {}

  std::expected<std::span<const std::uint8_t>, std::string> part(std::size_t i, std::size_t offset,
                                                                  std::size_t available) override {
    // Input i always reads into slot i, so parts from one stripe stay valid until the next stripe
    // reads over them.
    std::uint8_t* into = buffer_ + i * slotBytes_;
    if (auto read = read_(i, offset, {into, available}); !read) return std::unexpected(read.error());
    if (available % 2 == 0) return std::span<const std::uint8_t>{into, available};
    // The spare bytes of the slot take the zero high byte of an odd tail, as held inputs get in
    // their tail slots.
    into[available] = 0;
    return std::span<const std::uint8_t>{into, available + 1};
  }

 private:
  const InputReader& read_;
  std::uint8_t* buffer_;
  std::size_t slotBytes_;
};

// The stripe's part of every input, and the inputs it wholly fills, whose
// products go through the many-output kernel together: every output's
// factors for them, row by row.
struct StripeParts {
  // parts holds each input's bytes for the current stripe, or an empty span once the input has
  // ended.
  std::vector<std::span<const std::uint8_t>> parts;
  // full and fullInputs stay aligned: the data pointer and the input index of each input that
  // fills the stripe.
  std::vector<const std::uint8_t*> full;
  std::vector<std::size_t> fullInputs;
  // factors holds outputs rows of full.size() each: output j's coefficient for the k-th full input
  // sits at j * full.size() + k.
  std::vector<std::uint16_t> factors;
  // Each output's start within the one sums buffer, set once and reused for every stripe.
  std::vector<std::uint8_t*> sums;
};

struct Shape {
  std::size_t sliceSize;
  std::span<const std::size_t> inputSizes;
  std::span<const std::uint16_t> coefficients;
  // The number of coefficient rows.
  std::size_t outputs;
};

std::expected<void, std::string> combine(const Shape& shape, InputStripes& inputs, const StripeSink& sink,
                                         std::size_t width) {
  const std::size_t outputs = shape.outputs;
  const std::size_t inputCount = shape.inputSizes.size();
  // One buffer holds every output's stripe of width bytes, so memory depends on the outputs and
  // the width, not on the slice size.
  auto sums = ByteBuffer::allocate(outputs * width);
  if (!sums) return std::unexpected("no memory for " + std::to_string(outputs) + " stripes of recovery data");
  StripeParts stripe;
  stripe.parts.resize(inputCount);
  stripe.full.reserve(inputCount);
  stripe.fullInputs.reserve(inputCount);
  stripe.factors.reserve(outputs * inputCount);
  for (std::size_t j = 0; j < outputs; ++j) stripe.sums.push_back(sums->data() + j * width);
  // The last stripe may be shorter: a 10000-byte slice with width 4096 gives 4096, 4096 and 1808.
  for (std::size_t offset = 0; offset < shape.sliceSize; offset += width) {
    const std::size_t length = std::min(width, shape.sliceSize - offset);
    stripe.full.clear();
    stripe.fullInputs.clear();
    for (std::size_t i = 0; i < inputCount; ++i) {
      stripe.parts[i] = {};
      // An input that has ended adds nothing to this stripe, the same as if it were padded with
      // zeros.
      if (offset >= shape.inputSizes[i]) continue;
      auto part = inputs.part(i, offset, std::min(length, shape.inputSizes[i] - offset));
      if (!part) return std::unexpected(part.error());
      stripe.parts[i] = *part;
      // A tail padded out to the stripe's length also counts as full.
      if (part->size() == length) {
        stripe.full.push_back(part->data());
        stripe.fullInputs.push_back(i);
      }
    }
    // Both kernels accumulate, so the sums must be cleared for every stripe.
    std::memset(sums->data(), 0, outputs * width);
    stripe.factors.clear();
    for (std::size_t j = 0; j < outputs; ++j) {
      const std::uint16_t* row = shape.coefficients.data() + j * inputCount;
      for (const std::size_t i : stripe.fullInputs) stripe.factors.push_back(row[i]);
    }
    gf16::multiplyAddManyToMany(stripe.sums.data(), outputs, stripe.full.data(), stripe.factors.data(),
                                stripe.full.size(), length);
    for (std::size_t j = 0; j < outputs; ++j) {
      std::uint8_t* sum = sums->data() + j * width;
      const std::uint16_t* row = shape.coefficients.data() + j * inputCount;
      for (std::size_t i = 0; i < inputCount; ++i) {
        const auto part = stripe.parts[i];
        // Inputs that end inside the stripe are added one at a time, and a zero coefficient is
        // skipped because it adds nothing. Full inputs with zero coefficients still go through the
        // batch kernel.
        if (!part.empty() && part.size() != length && row[i] != 0) {
          gf16::multiplyAdd(sum, part.data(), row[i], part.size());
        }
      }
    }
    for (std::size_t j = 0; j < outputs; ++j) {
      // Each output's stripe goes to the sink at its offset before the next stripe overwrites the
      // sums. The first error from the sink stops the work.
      if (auto sent = sink(j, offset, {sums->data() + j * width, length}); !sent) return sent;
    }
  }
  return {};
}

std::expected<void, std::string> combineHeld(const SliceCombination& combination, std::span<const std::size_t> sizes,
                                             const StripeSink& sink, std::size_t width) {
  // Taking the max with 1 keeps one slot even when no input is odd.
  auto tails = ByteBuffer::allocate(std::max<std::size_t>(HeldInputs::oddInputs(combination.inputs), 1) * (width + 2));
  if (!tails) return std::unexpected("no memory to combine slices");
  HeldInputs inputs(combination.inputs, tails->data(), width);
  return combine({combination.sliceSize, sizes, combination.coefficients, combination.outputs()}, inputs, sink, width);
}

std::expected<void, std::string> combineRead(const ReadSliceCombination& combination, const StripeSink& sink,
                                             std::size_t width) {
  // One aligned slot per input, each readSlotBytes(width) long.
  auto buffer = ByteBuffer::allocate(std::max<std::size_t>(combination.inputSizes.size(), 1) * readSlotBytes(width));
  if (!buffer) return std::unexpected("no memory to read " + std::to_string(combination.inputSizes.size()) + " slices");
  ReadInputs inputs(combination.read, buffer->data(), width);
  return combine({combination.sliceSize, combination.inputSizes, combination.coefficients, combination.outputs()},
                 inputs, sink, width);
}

}  // namespace

std::expected<void, std::string> combineSlices(const SliceCombination& combination, const StripeSink& sink,
                                               std::size_t stripeBytes) {
  try {
    std::vector<std::size_t> sizes;
    for (const auto& input : combination.inputs) sizes.push_back(input.size());
    if (auto shape = checkShape(combination.sliceSize, sizes, combination.coefficients.size(), stripeBytes); !shape) {
      return shape;
    }
    // With no outputs or an empty slice there is nothing to compute: success is returned and the
    // sink is never called.
    if (combination.outputs() == 0 || combination.sliceSize == 0) return {};
    // The stripe never exceeds the slice: a 65536-byte stripe over 1000-byte slices gives width
    // 1000, one stripe per slice.
    return combineHeld(combination, sizes, sink, std::min(stripeBytes, combination.sliceSize));
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to combine slices");
  }
}

std::expected<void, std::string> combineReadSlices(const ReadSliceCombination& combination, const StripeSink& sink,
                                                   std::size_t stripeBytes) {
  if (auto shape = checkShape(combination.sliceSize, combination.inputSizes, combination.coefficients.size(),
                              stripeBytes);
      !shape) {
    return shape;
  }
  // The reader is checked before anything is allocated.
  if (!combination.read) return std::unexpected("no way to read the slices");
  if (combination.outputs() == 0 || combination.sliceSize == 0) return {};
  try {
    return combineRead(combination, sink, std::min(stripeBytes, combination.sliceSize));
  } catch (const std::bad_alloc&) {
    return std::unexpected("no memory to combine slices");
  }
}

}  // namespace nft
