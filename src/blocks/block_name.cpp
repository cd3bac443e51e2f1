/*
 * Scans a block file name of the form "block_<number>_<word>": the prefix, optional white space, a
 * signed decimal number, an underscore right after it, more optional white space, then a word
 * running to the first Unicode space. For example, "block_0_genesis.jpg" gives 0 and
 * "genesis.jpg". A line feed, a number without digits or outside int64, a missing underscore or an
 * empty word yields nullopt.
 */
#include "blocks/block_name.h"

#include <charconv>

#include "util/unicode.h"

namespace nft {

namespace {

constexpr std::string_view kPrefix = "block_";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips white space; fails on a line feed, which ends the text to scan.
bool skipSpace(std::string_view& text) {
  while (!text.empty()) {
    const DecodedRune rune = decodeFirstRune(text);
    if (rune.rune == '\n') return false;
    if (!isUnicodeSpace(rune.rune)) break;
    text.remove_prefix(rune.width);
  }
  return true;
}

std::optional<std::int64_t> scanNumber(std::string_view& text) {
  std::size_t length = 0;
  // One sign is allowed, so "block_-3_x" gives -3, while "block_+_x" fails for want of digits.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++length;
  const std::size_t digitsStart = length;
  while (length < text.size() && isDigit(text[length])) ++length;
  if (length == digitsStart) return std::nullopt;

  // from_chars takes a minus sign but not a plus sign.
  const std::size_t parseStart = text[0] == '+' ? 1 : 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + parseStart, text.data() + length, value);
  if (error != std::errc() || end != text.data() + length) return std::nullopt;
  text.remove_prefix(length);
  return value;
}

std::string_view scanWord(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size()) {
    const DecodedRune rune = decodeFirstRune(text.substr(length));
    if (isUnicodeSpace(rune.rune)) break;
    length += rune.width;
  }
  return text.substr(0, length);
}

}  // namespace

std::optional<BlockName> scanBlockName(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());

  if (!skipSpace(rest)) return std::nullopt;
  const std::optional<std::int64_t> index = scanNumber(rest);
  // No space may sit between the number and the underscore: "block_3 _x" fails.
  if (!index || rest.empty() || rest[0] != '_') return std::nullopt;
  rest.remove_prefix(1);

  if (!skipSpace(rest)) return std::nullopt;
  // Text after the first space is ignored, so "block_1_a b" gives the word "a".
  const std::string_view word = scanWord(rest);
  if (word.empty()) return std::nullopt;
  return BlockName{*index, std::string(word)};
}

}  // namespace nft
