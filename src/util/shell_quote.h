#pragma once

#include <string>
#include <string_view>

namespace nft {

/// `word` as a POSIX shell reads it back as one word: as it is when it holds
/// only characters no shell treats specially, else in single quotes, with
/// each single quote written as '\''.
std::string shellQuote(std::string_view word);

/// `path` as a command's file operand: shellQuote'd, and with "./" before
/// a relative path that starts with "-", which a command would otherwise
/// take for an option.
std::string shellQuotePath(std::string_view path);

}  // namespace nft
