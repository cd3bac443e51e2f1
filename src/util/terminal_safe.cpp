/*
 * Escapes text for display one decoded character at a time: escapeWhere writes each invalid UTF-8
 * byte as \xNN, writes each character the caller's predicate picks as a short or hex escape, and
 * copies the rest byte for byte; escapeControls passes controlsTheTerminal as that predicate.
 */
#include "util/terminal_safe.h"

#include "util/unicode.h"

namespace nft {

namespace {

bool isBidiControl(char32_t rune) {
  return rune == 0x061C || rune == 0x200E || rune == 0x200F || (rune >= 0x202A && rune <= 0x202E) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Writes exactly `digits` hex digits, most significant first: 0x7F with 2 gives "7f", and
  // 0xE0001 with 8 gives "000e0001".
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
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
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

bool controlsTheTerminal(char32_t rune) {
  if (rune < 0x20 || rune == 0x7F) return true;
  if (rune >= 0x80 && rune <= 0x9F) return true;
  return isBidiControl(rune);
}

std::string escapeWhere(std::string_view text, bool (*escaped)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const DecodedRune decoded = decodeFirstRune(text);
    if (decoded.rune == kInvalidRune) {
      out += "\\x";
      // The byte is escaped alone, because decodeFirstRune reports width 1 for an invalid byte.
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else if (escaped(decoded.rune)) {
      appendEscaped(out, decoded.rune);
    } else {
      out.append(text.substr(0, decoded.width));
    }
    text.remove_prefix(decoded.width);
  }
  return out;
}

std::string escapeControls(std::string_view text) { return escapeWhere(text, controlsTheTerminal); }

}  // namespace nft
