#include "crypto/md5_lanes.h"

#include <gtest/gtest.h>
#include <random>

#include "support/chain_maker.h"
#include "support/hex.h"

namespace nft {
namespace {

const std::pair<std::string, std::string> kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// AVX-512 where the processor has it, AVX2 forced, and the OpenSSL fallback.
const Md5LaneEngine kEngines[] = {Md5LaneEngine::kBest, Md5LaneEngine::kAvx2, Md5LaneEngine::kOpenSsl};

TEST(Md5LanesTest, TheRfc1321SuiteComesOutOfEveryLane) {
  // (Without AVX2, kBest is the OpenSSL path and both runs below test it.)
  // Rotating the suite through nine inputs puts each vector in every lane,
  // next to vectors of other lengths, and makes a second batch of one.
  for (int shift = 0; shift < 9; ++shift) {
    std::vector<std::string_view> inputs;
    std::vector<std::string> expected;
    for (int k = 0; k < 9; ++k) {
      const auto& [message, digest] = kRfc1321[(k + shift) % std::size(kRfc1321)];
      inputs.push_back(message);
      expected.push_back(digest);
    }
    for (const Md5LaneEngine engine : kEngines) {
      const auto digests = md5DigestsOf(inputs, engine);
      ASSERT_TRUE(digests.has_value());
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        EXPECT_EQ(testing::toHex(std::span<const unsigned char>((*digests)[k])), expected[k])
            << "lane " << k << ", shift " << shift;
      }
    }
  }
}

TEST(Md5LanesTest, AgreesWithOpenSslWhereverTheLengthsFall) {
  // The lengths around the padding edges, and whole MiB, each lane a different one.
  const std::vector<std::size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129,
                                            3 << 20, (5 << 20) + 17};
  std::mt19937 random(1321);
  std::string pool((6 << 20) + 64, '\0');
  for (char& byte : pool) byte = static_cast<char>(random());
  std::vector<std::string_view> inputs;
  for (std::size_t k = 0; k < lengths.size(); ++k) inputs.push_back(std::string_view(pool).substr(k, lengths[k]));
  for (const Md5LaneEngine engine : kEngines) {
    const auto digests = md5DigestsOf(inputs, engine);
    ASSERT_TRUE(digests.has_value());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const std::string_view digest(reinterpret_cast<const char*>((*digests)[k].data()), 16);
      EXPECT_EQ(digest, testing::referenceMd5(inputs[k])) << "length " << lengths[k];
    }
  }
}

}  // namespace
}  // namespace nft
