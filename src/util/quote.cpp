#include "util/quote.h"

#include "util/unicode.h"

namespace nft {

namespace {

struct RuneRange {
  char32_t first;
  char32_t last;
};

// Characters above U+007E that have no visible form of their own.
constexpr RuneRange kNonPrintable[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x1680, 0x1680},   {0x180E, 0x180E},
    {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},
    {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0xFFFE, 0xFFFF},
    {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool isPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  for (const RuneRange& range : kNonPrintable) {
    if (rune >= range.first && rune <= range.last) return false;
  }
  return true;
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kDigits[(value >> shift) & 0xF]);
  }
}

void appendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < 0x80) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

std::string quoteForDisplay(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const DecodedRune decoded = decodeFirstRune(text);
    if (decoded.rune == kInvalidRune) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (decoded.rune == '"' || decoded.rune == '\\') {
      out += '\\';
      out += static_cast<char>(decoded.rune);
    } else if (isPrintable(decoded.rune)) {
      out.append(text.substr(0, decoded.width));
    } else {
      appendEscaped(out, decoded.rune);
    }
    text.remove_prefix(decoded.width);
  }
  out += '"';
  return out;
}

}  // namespace nft

namespace nft {

std::string quotedIfUnclear(std::string_view text) {
  std::string quoted = quoteForDisplay(text);
  if (std::string_view(quoted).substr(1, quoted.size() - 2) == text) return std::string(text);
  return quoted;
}

}  // namespace nft
