#include "util/quote.h"

#include "util/terminal_safe.h"

namespace nft {

namespace {

struct RuneRange {
  char32_t first;
  char32_t last;
};

// Characters above U+007E that have no visible form of their own and do
// not control the terminal either (those are controlsTheTerminal's).
constexpr RuneRange kInvisible[] = {
    {0x00A0, 0x00A0},   {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x06DD, 0x06DD}, {0x070F, 0x070F},
    {0x1680, 0x1680},   {0x180E, 0x180E}, {0x2000, 0x200D}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x2065},   {0x206A, 0x206F}, {0x3000, 0x3000}, {0xE000, 0xF8FF}, {0xFEFF, 0xFEFF},
    {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool isInvisible(char32_t rune) {
  for (const RuneRange& range : kInvisible) {
    if (rune >= range.first && rune <= range.last) return true;
  }
  return false;
}

// What a quoted text cannot show as itself: its quotes' own characters, and
// whatever does not show as one visible character.
bool escapedInQuotes(char32_t rune) {
  return rune == '"' || rune == '\\' || controlsTheTerminal(rune) || isInvisible(rune);
}

}  // namespace

std::string quoteForDisplay(std::string_view text) { return "\"" + escapeWhere(text, escapedInQuotes) + "\""; }

}  // namespace nft

namespace nft {

std::string quotedIfUnclear(std::string_view text) {
  std::string quoted = quoteForDisplay(text);
  if (std::string_view(quoted).substr(1, quoted.size() - 2) == text) return std::string(text);
  return quoted;
}

}  // namespace nft
