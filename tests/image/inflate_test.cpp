#include "image/inflate.h"

#include <gtest/gtest.h>

#include "support/hex.h"
#include "support/png_builder.h"

namespace nft {
namespace {

using namespace std::string_literals;

// "hello" as zlib writes it, and forms of it that PNG text cannot hold.
const std::string kHello = testing::fromHex("789ccb48cdc9c90700062c0215");

TEST(InflateTest, InflatesWholeValidStreamsOnly) {
  struct Case {
    const char* what;
    std::string stream;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"a zlib stream", kHello, "hello"},
      {"stored, not compressed", testing::fromHex("7801010500faff68656c6c6f062c0215"), "hello"},
      {"bytes after the stream's end are ignored", kHello + "trailing", "hello"},
      {"empty text", testing::deflateText(""), ""},
      {"cut short", kHello.substr(0, kHello.size() - 1), std::nullopt},
      {"cut before its checksum", kHello.substr(0, 9), std::nullopt},
      {"a wrong checksum", kHello.substr(0, 9) + "\x06\x2c\x02\x16"s, std::nullopt},
      {"raw deflate without the zlib header", testing::fromHex("cb48cdc9c90700"), std::nullopt},
      {"a preset dictionary", testing::fromHex("78bb062c0215cb001100062c0215"), std::nullopt},
      {"gzip", testing::fromHex("1f8b0800000000000203cb48cdc9c9070086a6103605000000"), std::nullopt},
      {"nothing", "", std::nullopt},
      {"noise", "\x78\x9c\xff\xff\xff\xff"s, std::nullopt},
  };
  for (const Case& c : cases) {
    InflateBudget budget;
    EXPECT_EQ(inflateBounded(c.stream, budget), c.expected) << c.what;
  }
}

TEST(InflateTest, StopsAtTheLimitOfTheStreamAndOfTheFile) {
  const std::string text(1000, 'x');
  const std::string stream = testing::deflateText(text);
  InflateBudget budget(2500);
  EXPECT_EQ(inflateBounded(stream, budget, 1000), text);  // exactly the limit
  EXPECT_EQ(budget.remaining(), 1500u);
  EXPECT_EQ(inflateBounded(stream, budget, 999), std::nullopt);  // one byte over
  EXPECT_EQ(budget.remaining(), 501u);                          // what it inflated is spent
  EXPECT_EQ(inflateBounded(stream, budget, 1000), std::nullopt);  // the file's budget is short of it
  EXPECT_EQ(budget.remaining(), 0u);
  EXPECT_EQ(inflateBounded(testing::deflateText(""), budget), "");  // nothing still fits
}

TEST(InflateTest, ABombThatWouldGiveAGibibyteCostsNoMoreThanTheLimit) {
  // About 1 MiB that would inflate to 1 GiB: deflate packs at most about
  // 1000 to 1, so that is as small as such a bomb can be.
  const std::string bomb = testing::zerosBomb(1024);
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);
  InflateBudget budget;
  EXPECT_EQ(inflateBounded(bomb, budget), std::nullopt);
  EXPECT_EQ(budget.remaining(), kInflateBudgetPerFile - kInflateLimitPerStream);
  // Below the limit the same stream inflates, into no more room than that.
  InflateBudget small;
  const auto eightMiB = inflateBounded(testing::zerosBomb(8), small);
  ASSERT_TRUE(eightMiB.has_value());
  EXPECT_EQ(eightMiB->size(), std::size_t{8} << 20);
  EXPECT_EQ(eightMiB->find_first_not_of('\0'), std::string::npos);
  EXPECT_LE(eightMiB->capacity(), kInflateLimitPerStream);
}

}  // namespace
}  // namespace nft
