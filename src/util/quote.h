#pragma once

#include <string>
#include <string_view>

namespace nft {

/// `text` in double quotes, escaped so that any bytes a user typed show up
/// unambiguously on one line: \" and \\; \a \b \f \n \r \t \v; other control
/// characters, DEL and bytes that are not valid UTF-8 as \xNN; non-printable
/// characters above U+007F (C1 and bidirectional controls, spaces other than
/// U+0020, format characters, private use, non-characters) as \uNNNN or
/// \UNNNNNNNN. Escapes everything escapeControls does, and in its form.
/// Printable characters, non-ASCII ones included, stand as they are.
std::string quoteForDisplay(std::string_view text);

}  // namespace nft

namespace nft {

/// `text` as it stands when every character of it shows as itself, else
/// quoted as by quoteForDisplay: for names in messages, which read best bare
/// but must never break or disguise the line.
std::string quotedIfUnclear(std::string_view text);

}  // namespace nft
