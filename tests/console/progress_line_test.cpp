#include "console/progress_line.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "support/pseudo_terminal.h"

namespace nft {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(ProgressLineTest, SaysWhichBlockHowFarAndHowFast) {
  struct Case {
    int position;
    std::size_t done;
    std::size_t total;
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {3, 412'300'000, 1'073'741'824, 4.0, "Block 3: 412.3 of 1073.7 MB, 103.1 MB/s"},
      {0, 4'194'304, 6'291'456, 1.2, "Block 0: 4.2 of 6.3 MB, 3.5 MB/s"},
      {5, 0, 0, 1.0, "Block 5: 0.0 of 0.0 MB, 0.0 MB/s"},
      {1, 1'000'000, 2'000'000, 0.0, "Block 1: 1.0 of 2.0 MB, 0.0 MB/s"},
      {2, std::size_t{1} << 62, std::size_t{1} << 62, 1.0,
       "Block 2: 4611686018427.4 of 4611686018427.4 MB, 4611686018427.4 MB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressText(c.position, c.done, c.total, c.seconds), c.text);
}

// The clock that a test moves by hand: each look at it is a step later.
struct SteppingClock {
  milliseconds step;
  int looks = 0;
  TimePoint now() { return TimePoint(step * looks++); }
};

// Quiet for the first second of a block, then at most four times a second,
// and quiet again when the next block begins.
TEST(ProgressLineTest, ShowsLongWorkOnlyAndNotTooOften) {
  testing::PseudoTerminal terminal;
  ASSERT_GE(terminal.terminal(), 0);
  const Console console(terminal.terminal(), terminal.terminal());
  SteppingClock clock{milliseconds(100)};
  ProgressLine line(console, [&] { return clock.now(); });

  line.start(2, 30'000'000);  // at 0 ms
  for (int piece = 1; piece <= 15; ++piece) line.advance(piece * 2'000'000);  // at 100 to 1500 ms
  // At 1000 ms (10 pieces) and then each 300 ms (250 ms rounded up to a look).
  EXPECT_EQ(terminal.written(), "\rBlock 2: 20.0 of 30.0 MB, 20.0 MB/s\033[K"
                                "\rBlock 2: 26.0 of 30.0 MB, 20.0 MB/s\033[K");
  line.start(3, 10'000'000);  // at 1600 ms
  for (int piece = 1; piece <= 9; ++piece) line.advance(piece * 1'000'000);
  EXPECT_EQ(terminal.written(), "");
  console.print("Saved\n");
  EXPECT_EQ(terminal.written(), "\r\033[KSaved\n");
}

// Where standard error is not a terminal, no line is shown and the clock is
// never even read: the piece loop pays nothing for the progress line.
TEST(ProgressLineTest, AwayFromATerminalTheClockIsNeverRead) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const Console console(fileno(out), fileno(err));
  SteppingClock clock{milliseconds(400)};
  ProgressLine line(console, [&] { return clock.now(); });
  for (int position = 0; position < 6; ++position) {
    line.start(position, 100'000'000);
    for (int piece = 1; piece <= 100; ++piece) line.advance(piece * 1'000'000);
  }
  EXPECT_EQ(clock.looks, 0);
  EXPECT_EQ(std::ftell(err), 0);
  struct stat status{};
  ASSERT_EQ(::fstat(fileno(err), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace nft
