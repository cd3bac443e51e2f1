/*
 * Checks the two striped computations, combineSlices over inputs held in memory and
 * combineReadSlices over inputs read one stripe at a time through a callback, against
 * computeRecoverySlices over whole slices. Slice sizes, input lengths and stripe widths are chosen
 * so that they divide evenly and also leave odd remainders. Each output is gathered through a sink
 * that refuses stripes out of order. Other tests check that mismatched shapes are refused and that
 * the first failure of the sink or of a read ends the work with its reason.
 */
#include "repair/slice_combination.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "repair/reed_solomon.h"
#include "repair/recovery_matrix.h"

namespace nft {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::mt19937& random, std::size_t size) {
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Gathers every stripe the sink is given into whole outputs, and checks
// that each output's stripes come in order and without gaps.
struct Gathered {
  std::vector<Bytes> outputs;
  std::vector<std::size_t> nextOffset;

  // Outputs start filled with 0xEE, so a stripe the sink never received shows up as a difference.
  Gathered(std::size_t count, std::size_t sliceSize) : outputs(count, Bytes(sliceSize, 0xEE)), nextOffset(count, 0) {}

  StripeSink sink() {
    return [this](std::size_t output, std::size_t offset, std::span<const std::uint8_t> bytes)
               -> std::expected<void, std::string> {
      // Each output's stripes must arrive at offsets that follow on with no gap or overlap.
      // Anything else is returned as the sink's failure.
      if (offset != nextOffset[output]) return std::unexpected("stripe out of order");
      std::memcpy(outputs[output].data() + offset, bytes.data(), bytes.size());
      nextOffset[output] += bytes.size();
      return {};
    };
  }
};

struct Shape {
  const char* what;
  std::size_t sliceSize;
  std::vector<std::size_t> inputSizes;
  // The stripe width in bytes that each output is produced in.
  std::size_t stripe;
};

TEST(SliceCombinationTest, StripesGiveTheSlicesTheWholeComputationGives) {
  const Shape shapes[] = {
      {"one stripe", 64, {64, 64, 64}, 64},
      {"stripes that divide the slice", 4096, {4096, 4096, 4096, 4096}, 1024},
      {"a last stripe that is short", 4100, {4100, 4100}, 1024},
      {"a short last input", 4096, {4096, 4096, 1000}, 512},
      {"an odd-length last input across stripes", 4096, {4096, 777, 4096}, 256},
      {"an empty input", 256, {256, 0, 256}, 64},
      {"an input one byte short of a stripe's end", 1024, {1023, 1024}, 256},
      {"two odd inputs ending in one stripe", 1024, {1024, 601, 633, 1024}, 256},
      {"one-byte inputs", 64, {1, 64, 1}, 16},
  };
  // A fixed seed keeps the inputs the same on every run.
  std::mt19937 random(26);
  // Exponent 0 gives the plain sum of the inputs. The others weigh each input by a power of its
  // constant, so one run checks four different outputs.
  const std::vector<std::uint32_t> exponents = {0, 1, 7, 300};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::vector<Bytes> inputs;
    for (const std::size_t size : shape.inputSizes) inputs.push_back(randomBytes(random, size));
    std::vector<std::span<const std::uint8_t>> views(inputs.begin(), inputs.end());
    // The whole computation pads short inputs with zeros, so it is the reference for every shape,
    // including empty and one-byte inputs.
    const auto expected = computeRecoverySlices(views, exponents, shape.sliceSize).value();

    const auto constants = inputSliceConstants(inputs.size()).value();
    SliceCombination combination{.sliceSize = shape.sliceSize,
                                 .inputs = views,
                                 .coefficients = recoveryCoefficients(constants, exponents).value()};
    Gathered held(exponents.size(), shape.sliceSize);
    ASSERT_TRUE(combineSlices(combination, held.sink(), shape.stripe).has_value());
    // The same inputs read a stripe at a time, each read checked to lie
    // within its input. The read buffers are reused from stripe to stripe,
    // so a stale byte past an odd end would show.
    ReadSliceCombination reading{.sliceSize = shape.sliceSize,
                                 .inputSizes = shape.inputSizes,
                                 .coefficients = combination.coefficients,
                                 .read = [&](std::size_t input, std::size_t offset, std::span<std::uint8_t> into)
                                     -> std::expected<void, std::string> {
                                   // An empty read, or one past the input's end, fails the test.
                                   // combineReadSlices must therefore clip each read to its
                                   // input's length and skip inputs with nothing in the stripe.
                                   if (into.empty() || offset + into.size() > inputs[input].size()) {
                                     return std::unexpected("read outside the input");
                                   }
                                   std::memcpy(into.data(), inputs[input].data() + offset, into.size());
                                   return {};
                                 }};
    Gathered read(exponents.size(), shape.sliceSize);
    ASSERT_TRUE(combineReadSlices(reading, read.sink(), shape.stripe).has_value());
    // Both striped results must match the reference and each other byte for byte.
    for (std::size_t j = 0; j < exponents.size(); ++j) {
      EXPECT_EQ(held.outputs[j], Bytes(expected[j].data(), expected[j].data() + expected[j].size())) << j;
      EXPECT_EQ(read.outputs[j], held.outputs[j]) << j;
    }
  }
}

TEST(SliceCombinationTest, RefusesShapesThatDoNotFit) {
  const Bytes slice(8, 1);
  const std::vector<std::span<const std::uint8_t>> inputs = {slice, slice};
  const auto sink = [](std::size_t, std::size_t, std::span<const std::uint8_t>) -> std::expected<void, std::string> {
    return {};
  };
  // A slice size of 6 is refused. The same inputs and coefficients pass with a slice size of 8 in
  // the last case.
  EXPECT_FALSE(combineSlices({.sliceSize = 6, .inputs = inputs, .coefficients = {1, 1}}, sink).has_value());
  // A slice size of 4 is refused, since it is shorter than the 8-byte inputs.
  EXPECT_FALSE(combineSlices({.sliceSize = 4, .inputs = inputs, .coefficients = {1, 1}}, sink).has_value());
  // Three coefficients cannot be split evenly over two inputs.
  EXPECT_FALSE(combineSlices({.sliceSize = 8, .inputs = inputs, .coefficients = {1, 1, 1}}, sink).has_value());
  // A stripe width of 6 is refused, while the default width with the same shape passes below.
  EXPECT_FALSE(combineSlices({.sliceSize = 8, .inputs = inputs, .coefficients = {1, 1}}, sink, 6).has_value());
  EXPECT_TRUE(combineSlices({.sliceSize = 8, .inputs = inputs, .coefficients = {1, 1}}, sink).has_value());
}

TEST(SliceCombinationTest, StopsAtTheFirstFailureOfTheSink) {
  const Bytes slice(16, 3);
  const std::vector<std::span<const std::uint8_t>> inputs = {slice};
  int calls = 0;
  const auto failing = [&calls](std::size_t, std::size_t, std::span<const std::uint8_t>)
      -> std::expected<void, std::string> {
    ++calls;
    return std::unexpected("disk full");
  };
  // One input with two coefficients makes two outputs. The first sink call fails, and the test
  // expects no second call.
  const auto result = combineSlices({.sliceSize = 16, .inputs = inputs, .coefficients = {1, 2}}, failing, 4);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "disk full");
  EXPECT_EQ(calls, 1);

  // A read that fails stops the work with its reason: no stripe of it, or
  // after it, reaches the sink.
  for (const std::size_t failingOffset : {0, 8}) {
    std::size_t stripes = 0;
    const auto counting = [&stripes](std::size_t, std::size_t, std::span<const std::uint8_t>)
        -> std::expected<void, std::string> {
      ++stripes;
      return {};
    };
    const auto unreadable = combineReadSlices(
        {.sliceSize = 16,
         .inputSizes = {16},
         .coefficients = {1, 2},
         .read = [&](std::size_t, std::size_t offset, std::span<std::uint8_t> into) -> std::expected<void, std::string> {
           if (offset == failingOffset) return std::unexpected("cut short while read");
           std::memset(into.data(), 7, into.size());
           return {};
         }},
        counting, 4);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error(), "cut short while read");
    EXPECT_EQ(stripes, failingOffset / 4 * 2) << failingOffset;
  }
}

}  // namespace
}  // namespace nft
