/*
 * Checks that a fatal message is prefixed with the local date and time of a given epoch second,
 * and that reportFatal writes it only to standard error and returns 1.
 */
#include "cli/fatal_report.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

#include "support/capture.h"

namespace nft {
namespace {

TEST(FatalReportTest, StampsLocalDateAndTime) {
  // TZ is saved so it can be restored afterwards, and unset again if it was unset, so the zone
  // change does not leak into later tests.
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2024-02-29 23:05:09 UTC
  EXPECT_EQ(formatFatalReport("Something failed", 1709247909),
            "2024/02/29 23:05:09 Something failed\n");
  ::setenv("TZ", "UTC-2", 1);  // two hours east
  ::tzset();
  // In POSIX TZ syntax UTC-2 is two hours ahead, so the same instant rolls past midnight into the
  // next day and month.
  EXPECT_EQ(formatFatalReport("x", 1709247909), "2024/03/01 01:05:09 x\n");
  if (saved != nullptr) {
    ::setenv("TZ", previous.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(FatalReportTest, GoesToStandardErrorWithStatusOne) {
  testing::CapturedConsole captured;
  EXPECT_EQ(reportFatal(captured.console(), "boom"), 1);
  EXPECT_EQ(captured.out(), "");
  // The stamp comes from the real clock, so only its shape is matched.
  EXPECT_TRUE(std::regex_match(captured.err(),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} boom\n)")))
      << captured.err();
}

}  // namespace
}  // namespace nft
