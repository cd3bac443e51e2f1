#include "util/terminal_safe.h"

#include <gtest/gtest.h>

namespace nft {
namespace {

TEST(EscapeControlsTest, EscapesWhatSpeaksToTheTerminalAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"blocks/block_1_encrypted.bin", "blocks/block_1_encrypted.bin"},
      {"\x1b]0;owned\a\x1b[2J", R"(\x1b]0;owned\a\x1b[2J)"},                       // ESC, BEL
      {std::string("a\tb\nc\rd\0e", 9), R"(a\tb\nc\rd\x00e)"},                    // line breakers, NUL
      {"del\x7f", R"(del\x7f)"},                                                    // DEL
      {"csi\xC2\x9B" "2J next\xC2\x85line", R"(csi\u009b2J next\u0085line)"},      // C1 controls as UTF-8
      {"csi\x9b" "2J", R"(csi\x9b2J)"},                                             // a raw C1 byte, not UTF-8
      {"\xFF\xC3(\xE2\x80", R"(\xff\xc3(\xe2\x80)"},                                // other bytes that are not UTF-8
      {"photo\xE2\x80\xAEgpj.exe", R"(photo\u202egpj.exe)"},                        // RIGHT-TO-LEFT OVERRIDE
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",     // every other kind of bidi control
       R"(\u061c\u200e\u200f\u202a\u2066\u2069)"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},  // printable non-ASCII, kept
      {"no\xC2\xA0" "break \xF0\x9F\x93\xB7", "no\xC2\xA0" "break \xF0\x9F\x93\xB7"},    // so are spaces and emoji
      {R"(say "hi" \x1b)", R"(say "hi" \x1b)"},                                     // quotes and backslashes too
      {"", ""},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escapeControls(text), escaped) << escaped;
}

}  // namespace
}  // namespace nft
