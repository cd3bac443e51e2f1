#include "crypto/md5_lanes.h"
#include "crypto/md5_lanes_for_testing.h"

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

// Each kernel by the engine that reaches it, and whether this processor runs
// it: without it the engine falls back to OpenSSL, which has a row of its own.
struct Kernel {
  const char* name;
  const char* testName;
  Md5LaneEngine engine;
  bool (*available)();
};
const Kernel kVectorKernels[] = {
    {"AVX-512", "Avx512", Md5LaneEngine::kBest, md5LanesAvx512Available},
    {"AVX2", "Avx2", Md5LaneEngine::kAvx2, md5LanesAvailable},
};
const Kernel kOpenSslKernel = {"OpenSSL", "OpenSsl", Md5LaneEngine::kOpenSsl, [] { return true; }};

void PrintTo(const Kernel& kernel, std::ostream* out) { *out << kernel.name; }

std::string kernelName(const ::testing::TestParamInfo<Kernel>& info) { return info.param.testName; }

class Md5LanesTest : public ::testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << "this processor has no " << GetParam().name
                   << " (the vector kernels run only on x86-64 processors that have it);"
                   << " its engine would run OpenSSL's MD5";
    }
  }
};

TEST_P(Md5LanesTest, TheRfc1321SuiteComesOutOfEveryLane) {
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
    const auto digests = md5DigestsWith(inputs, GetParam().engine);
    ASSERT_TRUE(digests.has_value());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      EXPECT_EQ(testing::toHex(std::span<const unsigned char>((*digests)[k])), expected[k])
          << "lane " << k << ", shift " << shift;
    }
  }
}

// OpenSSL is the reference here, so only the vector kernels are compared with it.
class Md5VectorLanesTest : public Md5LanesTest {};

TEST_P(Md5VectorLanesTest, AgreesWithOpenSslWhereverTheLengthsFall) {
  // The lengths around the padding edges, and whole MiB, each lane a different one.
  const std::vector<std::size_t> lengths = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129,
                                            3 << 20, (5 << 20) + 17};
  std::mt19937 random(1321);
  std::string pool((6 << 20) + 64, '\0');
  for (char& byte : pool) byte = static_cast<char>(random());
  std::vector<std::string_view> inputs;
  for (std::size_t k = 0; k < lengths.size(); ++k) inputs.push_back(std::string_view(pool).substr(k, lengths[k]));
  const auto digests = md5DigestsWith(inputs, GetParam().engine);
  ASSERT_TRUE(digests.has_value());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const std::string_view digest(reinterpret_cast<const char*>((*digests)[k].data()), 16);
    EXPECT_EQ(digest, testing::referenceMd5(inputs[k])) << "length " << lengths[k];
  }
}

TEST_P(Md5LanesTest, PaddedMessagesAgreeWithTheirBytesWrittenOut) {
  // More messages than lanes, long ones first as a caller puts them, so that
  // lanes take new messages at every kind of place in the others' runs; the
  // zeros cross the padding edges and whole blocks, and some messages are
  // zeros alone. Every message's bytes must be reported whole, in order.
  // Some follow the message before them in its lane, as a file's slices do.
  struct Shape {
    std::size_t bytes;
    std::uint64_t zeros;
    bool afterPrevious = false;
  };
  const std::vector<Shape> shapes = {
      {(3 << 20) + 5, 0},   {(2 << 20) + 64, 100}, {1 << 20, 1 << 20}, {0, 0},          {0, 55},        {0, 56},
      {0, 64},              {1, 0},                {55, 0},            {56, 0},         {63, 1},        {64, 0},
      {65, 63},             {119, 1},              {120, 7},           {127, 1},        {129, 4095},    {4093, 3},
      {100, 0},             {7, 200},              {5000, 60000},      {70000, 0},      {65, 0, true},  {0, 9, true},
      {(1 << 20) + 3, 0, true}, {64, 0},           {128, 1, true},
  };
  std::mt19937 random(99);
  std::string pool((8 << 20) + 256, '\0');
  for (char& byte : pool) byte = static_cast<char>(random());
  std::vector<PaddedMessage> messages;
  std::vector<std::string> written;
  std::size_t at = 0;
  for (const Shape& shape : shapes) {
    messages.push_back({std::string_view(pool).substr(at, shape.bytes), shape.zeros, shape.afterPrevious});
    written.push_back(std::string(pool.substr(at, shape.bytes)) + std::string(shape.zeros, '\0'));
    at += shape.bytes + 3;  // so that no two start alike
  }
  std::vector<std::string> reported(messages.size());
  const auto digests =
      md5PaddedDigestsWith(messages, GetParam().engine, [&](std::size_t message, std::string_view bytes) {
        ASSERT_LT(message, messages.size());
        const std::string_view within = messages[message].bytes;
        EXPECT_TRUE(!bytes.empty() && bytes.data() == within.data() + reported[message].size() &&
                    bytes.size() <= within.size() - reported[message].size())
            << "message " << message << ": not the bytes after those reported";
        reported[message] += bytes;
      });
  ASSERT_TRUE(digests.has_value());
  for (std::size_t k = 0; k < messages.size(); ++k) {
    const std::string_view digest(reinterpret_cast<const char*>((*digests)[k].data()), 16);
    EXPECT_EQ(digest, testing::referenceMd5(written[k])) << "message " << k;
    EXPECT_TRUE(reported[k] == messages[k].bytes) << "message " << k << " reported " << reported[k].size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Vector, Md5LanesTest, ::testing::ValuesIn(kVectorKernels), kernelName);
INSTANTIATE_TEST_SUITE_P(Fallback, Md5LanesTest, ::testing::Values(kOpenSslKernel), kernelName);
INSTANTIATE_TEST_SUITE_P(Vector, Md5VectorLanesTest, ::testing::ValuesIn(kVectorKernels), kernelName);

}  // namespace
}  // namespace nft
