#include "image/containers/inflate.h"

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
  BoundedInflater inflater;  // one for all: a bad stream leaves it fit for the next
  for (const Case& c : cases) {
    const auto inflated = inflater.inflate(c.stream);
    EXPECT_EQ(inflated ? std::optional<std::string>(*inflated) : std::nullopt, c.expected) << c.what;
  }
}

TEST(InflateTest, StopsAtTheLimitOfTheStreamAndOfTheFile) {
  const std::string text(1000, 'x');
  const std::string longer = testing::deflateText(text + "y");
  BoundedInflater inflater(2502, 1000);
  EXPECT_EQ(inflater.inflate(testing::deflateText(text)).value_or("none"), text);  // exactly the limit
  EXPECT_EQ(inflater.remaining(), 1502u);
  EXPECT_EQ(inflater.inflate(longer), std::nullopt);  // one byte over
  EXPECT_EQ(inflater.remaining(), 502u);              // what it inflated is spent
  EXPECT_EQ(inflater.inflate(testing::deflateText("ab")).value_or("none"), "ab");
  EXPECT_EQ(inflater.inflate(testing::deflateText(text)), std::nullopt);  // the file's budget is short of it
  EXPECT_EQ(inflater.remaining(), 0u);
  EXPECT_EQ(inflater.inflate(testing::deflateText("")).value_or("none"), "");  // nothing still fits
  EXPECT_EQ(inflater.inflate(testing::deflateText("a")), std::nullopt);
}

TEST(InflateTest, ABombThatWouldGiveAGibibyteCostsNoMoreThanTheLimit) {
  // About 1 MiB that would inflate to 1 GiB: deflate packs at most about
  // 1000 to 1, so that is as small as such a bomb can be.
  const std::string bomb = testing::zerosBomb(1024);
  ASSERT_LT(bomb.size(), std::size_t{2} << 20);
  BoundedInflater inflater;
  EXPECT_EQ(inflater.inflate(bomb), std::nullopt);
  EXPECT_EQ(inflater.remaining(), kInflateBudgetPerFile - kInflateLimitPerStream);
  EXPECT_EQ(inflater.bufferCapacity(), kInflateLimitPerStream);
  // Below the limit the same kind of stream inflates, in the same room.
  const auto eightMiB = inflater.inflate(testing::zerosBomb(8));
  ASSERT_TRUE(eightMiB.has_value());
  EXPECT_EQ(eightMiB->size(), std::size_t{8} << 20);
  EXPECT_EQ(eightMiB->find_first_not_of('\0'), std::string::npos);
  EXPECT_EQ(inflater.bufferCapacity(), kInflateLimitPerStream);
}

}  // namespace
}  // namespace nft
