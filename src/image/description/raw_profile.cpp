#include "image/description/raw_profile.h"

#include <charconv>

#include "util/hex.h"

namespace nft {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The decimal length that stands after the name line, and where the digits
// begin; nothing when the header is not of the raw profile's shape.
std::optional<std::pair<std::size_t, std::size_t>> header(std::string_view text) {
  if (!text.starts_with('\n')) return std::nullopt;
  const std::size_t nameEnd = text.find('\n', 1);
  if (nameEnd == std::string_view::npos || nameEnd == 1) return std::nullopt;
  std::size_t at = text.find_first_not_of(' ', nameEnd + 1);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), length);
  if (error != std::errc() || end == text.data() + text.size() || *end != '\n') return std::nullopt;
  return std::pair{length, static_cast<std::size_t>(end - text.data()) + 1};
}

}  // namespace

std::optional<std::string> decodeRawProfile(std::string_view text) {
  const auto parsed = header(text);
  if (!parsed) return std::nullopt;
  const auto [length, start] = *parsed;
  const std::string_view digits = text.substr(start);
  // Two digits a byte: a length the text cannot hold is refused before
  // anything is allocated for it.
  if (length > digits.size() / 2) return std::nullopt;
  std::string profile;
  profile.reserve(length);
  unsigned pair = 0;  // the digits read so far, the last two counting
  bool secondDigit = false;
  for (const char c : digits) {
    if (profile.size() == length) break;
    if (isSpace(c)) continue;
    const std::optional<std::uint8_t> nibble = hexDigitValue(c);
    if (!nibble) return std::nullopt;
    pair = (pair << 4 | *nibble) & 0xFF;
    if (secondDigit) profile += static_cast<char>(pair);
    secondDigit = !secondDigit;
  }
  if (profile.size() != length) return std::nullopt;
  return profile;
}

}  // namespace nft
