#include "repair/gf16_region.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "repair/gf16.h"

namespace nft::gf16 {

// Test names and failures show the kernel's name, not its bytes.
void PrintTo(const RegionKernel& kernel, std::ostream* out) { *out << kernel.name; }

namespace {

// Every kernel the machine runs, the reference among them, is held to the
// same cases: a known answer for every word under factors of every shape,
// and the reference's result on random data of awkward lengths and
// alignments, one source and many.
class RegionKernelTest : public testing::TestWithParam<RegionKernel> {};

std::vector<std::uint8_t> randomBytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<unsigned> byte(0, 255);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t word) {
  return static_cast<std::uint16_t>(bytes[2 * word] | bytes[2 * word + 1] << 8);
}

// Factors of every class: nothing, the identity, the generator, one whose
// products all need reducing, and dense ones.
constexpr std::uint16_t kFactors[] = {0x0000, 0x0001, 0x0002, 0x8000, 0x100B, 0xFFFF, 0x5A3C};

TEST_P(RegionKernelTest, AgreesWithWordByWordProducts) {
  // Every word value as a source, added onto a random destination; the
  // many-source form gets the same words forwards and reversed.
  const RegionKernel& kernel = GetParam();
  std::mt19937 random(1);
  std::vector<std::uint8_t> words(2 * 65536), reversed(2 * 65536);
  for (std::uint32_t w = 0; w < 65536; ++w) {
    words[2 * w] = static_cast<std::uint8_t>(w);
    words[2 * w + 1] = static_cast<std::uint8_t>(w >> 8);
    reversed[2 * (65535 - w)] = words[2 * w];
    reversed[2 * (65535 - w) + 1] = words[2 * w + 1];
  }
  const std::vector<std::uint8_t> before = randomBytes(random, words.size());
  for (const std::uint16_t factor : kFactors) {
    std::vector<std::uint8_t> single = before;
    kernel.single(single.data(), words.data(), factor, words.size());
    std::vector<std::uint8_t> many = before;
    const std::uint8_t* srcs[] = {words.data(), reversed.data()};
    const std::uint16_t factors[] = {factor, static_cast<std::uint16_t>(factor ^ 0x3C5A)};
    kernel.many(many.data(), srcs, factors, 2, words.size());
    for (std::uint32_t w = 0; w < 65536; ++w) {
      const std::uint16_t product = multiply(factor, static_cast<std::uint16_t>(w));
      ASSERT_EQ(wordAt(single, w), wordAt(before, w) ^ product) << factor << " * " << w;
      const std::uint16_t second = multiply(factors[1], static_cast<std::uint16_t>(65535 - w));
      ASSERT_EQ(wordAt(many, w), wordAt(before, w) ^ product ^ second) << factor << " * " << w << ", many";
    }
  }
}

struct Placement {
  std::size_t srcOffset = 0;  // from an address the allocator aligned
  std::size_t dstOffset = 0;
};
constexpr Placement kPlacements[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {3, 5}, {2, 0}, {17, 33}};

// Lengths around and across every vector width, then some longer ones that
// do and do not fill whole vectors.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> all;
  for (std::size_t length = 0; length <= 300; length += 2) all.push_back(length);
  for (const std::size_t length : {1022, 1024, 4096 + 62, 3 * 8192 + 2, 65536 + 2}) all.push_back(length);
  return all;
}

// Source counts from none to past a batch of the vector kernels (32), with
// zero factors among them.
constexpr std::size_t kSourceCounts[] = {0, 1, 2, 9, 32, 33, 40};

TEST_P(RegionKernelTest, AgreesWithTheReferenceOnRandomData) {
  const RegionKernel& kernel = GetParam();
  std::mt19937 random(2);
  std::uniform_int_distribution<unsigned> anyFactor(0, 0xFFFF);
  constexpr std::size_t kMaxSources = 40;
  for (const std::size_t length : lengths()) {
    for (const Placement& at : kPlacements) {
      std::vector<std::vector<std::uint8_t>> sources;
      std::vector<const std::uint8_t*> srcs;
      for (std::size_t k = 0; k < kMaxSources; ++k) {
        // Each source placed differently, so no two share an alignment.
        sources.push_back(randomBytes(random, length + at.srcOffset + k));
        srcs.push_back(sources.back().data() + at.srcOffset + k);
      }
      const std::vector<std::uint8_t> before = randomBytes(random, length + at.dstOffset);
      std::vector<std::uint16_t> factors;
      for (std::size_t k = 0; k < kMaxSources; ++k) {
        factors.push_back(k < std::size(kFactors) ? kFactors[(k + length / 2) % std::size(kFactors)]
                                                  : static_cast<std::uint16_t>(anyFactor(random)));
      }
      const std::string where = "length " + std::to_string(length) + ", src +" + std::to_string(at.srcOffset) +
                                ", dst +" + std::to_string(at.dstOffset);

      for (std::size_t k = 0; k < std::size(kFactors); ++k) {
        std::vector<std::uint8_t> expected = before, got = before;
        multiplyAddReference(expected.data() + at.dstOffset, srcs[k], kFactors[k], length);
        kernel.single(got.data() + at.dstOffset, srcs[k], kFactors[k], length);
        ASSERT_EQ(got, expected) << where << ", factor " << kFactors[k];
      }
      for (const std::size_t count : kSourceCounts) {
        std::vector<std::uint8_t> expected = before, got = before;
        multiplyAddManyReference(expected.data() + at.dstOffset, srcs.data(), factors.data(), count, length);
        kernel.many(got.data() + at.dstOffset, srcs.data(), factors.data(), count, length);
        ASSERT_EQ(got, expected) << where << ", " << count << " sources";
      }
    }
  }
}

TEST_P(RegionKernelTest, ManyOutputsAgreeWithOneSumAtATime) {
  // Output and source counts past the chunks a kernel makes its factors for
  // (32 outputs, 128 sources) and lengths across its tiles (4 KiB), each
  // output with its own factors, zeros among them.
  const RegionKernel& kernel = GetParam();
  std::mt19937 random(3);
  std::uniform_int_distribution<unsigned> anyFactor(0, 0xFFFF);
  struct Shape {
    std::size_t outputs;
    std::size_t sources;
    std::size_t length;
  };
  const Shape shapes[] = {{1, 1, 64},      {3, 5, 62},        {2, 0, 128},        {33, 9, 4096 + 126},
                          {4, 130, 8192 + 64}, {1, 129, 3 * 4096 + 2}, {35, 131, 2 * 4096 + 70}};
  for (const Shape& shape : shapes) {
    std::vector<std::vector<std::uint8_t>> sources;
    std::vector<const std::uint8_t*> srcs;
    for (std::size_t k = 0; k < shape.sources; ++k) {
      sources.push_back(randomBytes(random, shape.length + k % 3));
      srcs.push_back(sources.back().data() + k % 3);
    }
    std::vector<std::uint16_t> factors(shape.outputs * shape.sources);
    for (std::size_t f = 0; f < factors.size(); ++f) {
      factors[f] = f % 7 == 3 ? 0 : static_cast<std::uint16_t>(anyFactor(random));
    }
    std::vector<std::vector<std::uint8_t>> expected, got;
    std::vector<std::uint8_t*> dsts;
    for (std::size_t j = 0; j < shape.outputs; ++j) {
      expected.push_back(randomBytes(random, shape.length + 1));
      got.push_back(expected.back());
      multiplyAddManyReference(expected.back().data() + 1, srcs.data(), factors.data() + j * shape.sources,
                               shape.sources, shape.length);
    }
    for (auto& output : got) dsts.push_back(output.data() + 1);
    kernel.manyToMany(dsts.data(), shape.outputs, srcs.data(), factors.data(), shape.sources, shape.length);
    for (std::size_t j = 0; j < shape.outputs; ++j) {
      ASSERT_EQ(got[j], expected[j]) << shape.outputs << " outputs, " << shape.sources << " sources, length "
                                     << shape.length << ": output " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKernelHere, RegionKernelTest, testing::ValuesIn(availableKernels()),
                         [](const testing::TestParamInfo<RegionKernel>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nft::gf16
