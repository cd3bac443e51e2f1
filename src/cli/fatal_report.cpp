/*
 * Formats a fatal message behind a local-time stamp and writes it to standard error in one call.
 */
#include "cli/fatal_report.h"

#include "console/console.h"

namespace nft {

std::string formatFatalReport(std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  // The length strftime returns bounds the copy, so the stamp carries no trailing NUL.
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::string report(stamp, length);
  report += ' ';
  report += message;
  report += '\n';
  return report;
}

int reportFatal(const Console& console, std::string_view message) {
  console.printError(formatFatalReport(message, std::time(nullptr)));
  return 1;
}

}  // namespace nft
