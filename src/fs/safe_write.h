#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace nft {

/// Makes `bytes` the whole content of the file at `path` without ever
/// leaving a partly written file under that name: the bytes go to a
/// temporary file beside it, which is renamed over `path` only once all of
/// them are written. A new file gets mode 0644 (less the umask); an existing
/// one keeps its permission bits, and one we may not write to is refused. When `stillValid` is given, it is asked
/// once the bytes are written, and a false answer is a failure (the bytes
/// changed underneath). On failure the temporary file is removed and `path`
/// holds what it held before.
std::expected<void, std::string> replaceFileContents(const std::string& path, std::string_view bytes,
                                                     const std::function<bool()>& stillValid = {});

}  // namespace nft
