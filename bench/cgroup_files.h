#pragma once

// Reading and writing the small files through which cgroups are set up.

#include <string>

namespace bench {

bool exists(const std::string& path);
/// Writes `text` to the file at `path`: false when the kernel refused it.
bool writeText(const std::string& path, const std::string& text);
/// The whole text of the file at `path`, without its final line ends ("" when it cannot be read).
std::string readText(const std::string& path);

}  // namespace bench
