#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace nft {

class Console;

/// "YYYY/MM/DD HH:MM:SS message\n" with `when` in the local time zone.
std::string formatFatalReport(std::string_view message, std::time_t when);

/// Writes the fatal report of `message`, stamped now, to standard error and
/// returns the exit status of a failed run (1).
int reportFatal(const Console& console, std::string_view message);

}  // namespace nft
