#include "util/shell_quote.h"

#include <gtest/gtest.h>

#include "support/capture.h"

namespace nft {
namespace {

TEST(ShellQuoteTest, WhatTheShellReadsBackIsTheWordItself) {
  const std::pair<std::string, std::string> cases[] = {
      {"blocks/chain_1.jpg", "blocks/chain_1.jpg"},
      {"my chain", "'my chain'"},
      {"it's", "'it'\\''s'"},
      {"", "''"},
      {"$HOME;rm -rf x`y`", "'$HOME;rm -rf x`y`'"},
      {"*.jpg", "'*.jpg'"},
      {"~user", "'~user'"},
  };
  for (const auto& [word, quoted] : cases) {
    EXPECT_EQ(shellQuote(word), quoted);
    // The real shell agrees: printf prints the one word it was given.
    const auto echoed = testing::runProgram("/bin/sh", {"sh", "-c", "printf '%s|' " + shellQuote(word)});
    EXPECT_EQ(echoed.out, word + "|") << quoted;
  }
}

}  // namespace
}  // namespace nft
