/*
 * Quotes words and paths for a POSIX shell: a word made only of plain characters is returned bare,
 * and anything else goes in single quotes.
 */
#include "util/shell_quote.h"

namespace nft {

namespace {

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./,:+@%=").find(c) != std::string_view::npos;
}

}  // namespace

std::string shellQuote(std::string_view word) {
  // An empty word is never plain, so it comes out as ''.
  bool plain = !word.empty();
  for (const char c : word) plain = plain && isPlain(c);
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string shellQuotePath(std::string_view path) {
  if (path.starts_with('-')) return shellQuote("./" + std::string(path));
  return shellQuote(path);
}

}  // namespace nft
