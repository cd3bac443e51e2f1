#pragma once

#include <string>
#include <string_view>

namespace nft {

/// `word` as a POSIX shell reads it back as one word: as it is when it holds
/// only characters no shell treats specially, else in single quotes, with
/// each single quote written as '\''.
std::string shellQuote(std::string_view word);

}  // namespace nft
