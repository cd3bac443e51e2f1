#pragma once

#include <string>
#include <string_view>

namespace nft {

/// Whether `rune` acts on the terminal, or on the order in which text is
/// shown, rather than showing as itself: the C0 controls, DEL, the C1
/// controls (U+0080 to U+009F) and the Unicode bidirectional controls
/// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool controlsTheTerminal(char32_t rune);

/// `text` with every character that controlsTheTerminal, and every byte
/// that is not valid UTF-8, escaped (\t, \n and the like, \xNN, \uNNNN), so
/// that a name or a cause from the disk or a user can neither break the
/// line it is shown in, nor speak to the terminal, nor turn the line's text
/// around. Everything else, non-ASCII characters and backslashes included,
/// stands as it is: the result is for reading, not for reading back.
std::string escapeControls(std::string_view text);

/// `text` with every character for which `escaped` holds, and every byte
/// that is not valid UTF-8, written as escapeControls writes them (a double
/// quote as \", a backslash as \\).
std::string escapeWhere(std::string_view text, bool (*escaped)(char32_t));

}  // namespace nft
