/*
 * Table-driven check of quoteForDisplay: each input is paired with its expected double-quoted
 * display form, written as a raw string wherever escapes appear.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(QuoteForDisplayTest, EscapesWhatCannotBeSeen) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"extracted_images", R"("extracted_images")"},
      {"say \"hi\" \\", R"("say \"hi\" \\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},   // printable, kept
      {"\xC2\x85\xC2\xA0\xE2\x80\xA8", R"("\u0085\u00a0\u2028")"},    // not printable
      {"a\xE2\x80\xAE" "b\xE2\x81\xA6" "c\xD8\x9C", R"("a\u202eb\u2066c\u061c")"},  // bidirectional controls
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},                          // private use
      {"\xFF\xC3(\xE2\x80", R"("\xff\xc3(\xe2\x80")"},                  // not UTF-8
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quoteForDisplay(text), quoted) << quoted;
}

}  // namespace
}  // namespace nft
