#include "image/description/raw_profile.h"

#include <charconv>

#include "util/hex.h"

namespace nft {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r";

bool isSpace(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

struct Header {
  std::size_t length = 0;
  std::size_t digitsAt = 0;  // where the hex digits begin
  RawProfileLength layout = RawProfileLength::kAsWritten;
};

// The decimal length that stands after the name line, where the hex digits
// begin, and how the length was laid out; nothing when the header is not
// of the raw profile's shape.
std::optional<Header> header(std::string_view text) {
  if (!text.starts_with('\n')) return std::nullopt;
  const std::size_t nameEnd = text.find('\n', 1);
  if (nameEnd == std::string_view::npos || nameEnd == 1) return std::nullopt;
  const std::size_t lineAt = nameEnd + 1;
  const std::size_t at = text.find_first_not_of(kWhiteSpace, lineAt);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), length);
  if (error != std::errc() || end == text.data() + text.size() || !isSpace(*end)) return std::nullopt;
  const std::size_t digitsEnd = static_cast<std::size_t>(end - text.data());
  const bool asWritten = text.find_first_not_of(' ', lineAt) == at && *end == '\n';
  return Header{length, digitsEnd + 1, asWritten ? RawProfileLength::kAsWritten : RawProfileLength::kPadded};
}

}  // namespace

std::optional<RawProfile> decodeRawProfile(std::string_view text) {
  const auto parsed = header(text);
  if (!parsed) return std::nullopt;
  const std::string_view digits = text.substr(parsed->digitsAt);
  const std::size_t length = parsed->length;
  // Two digits a byte: a length the text cannot hold is refused before
  // anything is allocated for it.
  if (length > digits.size() / 2) return std::nullopt;
  RawProfile profile{{}, parsed->layout};
  profile.bytes.reserve(length);
  unsigned pair = 0;  // the digits read so far, the last two counting
  bool secondDigit = false;
  for (const char c : digits) {
    if (profile.bytes.size() == length) break;
    if (isSpace(c)) continue;
    const std::optional<std::uint8_t> nibble = hexDigitValue(c);
    if (!nibble) return std::nullopt;
    pair = (pair << 4 | *nibble) & 0xFF;
    if (secondDigit) profile.bytes += static_cast<char>(pair);
    secondDigit = !secondDigit;
  }
  if (profile.bytes.size() != length) return std::nullopt;
  return profile;
}

}  // namespace nft
