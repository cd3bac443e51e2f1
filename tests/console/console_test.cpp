#include "console/console.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/pseudo_terminal.h"

namespace nft {
namespace {

std::string contentsOf(std::FILE* file) {
  std::string text;
  char chunk[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fileno(file), chunk, sizeof chunk, offset);
    if (n <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
    offset += n;
  }
}

// A progress line stands on the terminal until the next line of either
// stream, which erases it first: on the terminal that both streams share,
// no line is ever mixed with it.
TEST(ConsoleTest, TheNextLineOfEitherStreamErasesTheProgressLineFirst) {
  testing::PseudoTerminal terminal;
  ASSERT_GE(terminal.terminal(), 0);
  const Console console(terminal.terminal(), terminal.terminal());
  EXPECT_TRUE(console.showsProgress());
  struct Step {
    std::function<void()> act;
    std::string shown;
  };
  const Step steps[] = {
      {[&] { console.print("Copied genesis block 0\n"); }, "Copied genesis block 0\n"},
      {[&] { console.showProgress("Block 1: 1.0 of 9.0 MB"); }, "\rBlock 1: 1.0 of 9.0 MB\033[K"},
      {[&] { console.showProgress("Block 1: 2.0 of 9.0 MB"); }, "\rBlock 1: 2.0 of 9.0 MB\033[K"},
      {[&] { console.printLine("Saved: out/a.png"); }, "\r\033[KSaved: out/a.png\n"},
      {[&] { console.print("Decrypted final block 5\n"); }, "Decrypted final block 5\n"},
      {[&] { console.showProgress("Block 5: 1.0 of 2.0 MB"); }, "\rBlock 5: 1.0 of 2.0 MB\033[K"},
      {[&] { console.printError("nft_extractor: cause\n"); }, "\r\033[Knft_extractor: cause\n"},
      {[&] { console.printError("report\n"); }, "report\n"},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(terminal.written(), step.shown);
  }
}

// Standard output keeps every byte when only standard error is a
// terminal; and where standard error is not one, nothing of the progress
// line is written anywhere.
TEST(ConsoleTest, StandardOutputNeverChangesAndAFileGetsNoProgress) {
  testing::PseudoTerminal terminal;
  ASSERT_GE(terminal.terminal(), 0);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const Console toTerminal(fileno(out), terminal.terminal());
  const Console toFiles(fileno(out), fileno(err));
  EXPECT_FALSE(toFiles.showsProgress());
  for (const Console* console : {&toTerminal, &toFiles}) {
    console->showProgress("Block 1: 1.0 of 9.0 MB");
    console->print("Saved: out/a.png\n");
    console->showProgress("Block 2: 1.0 of 9.0 MB");
    console->printError("nft_extractor: cause\n");
  }
  EXPECT_EQ(contentsOf(out), "Saved: out/a.png\nSaved: out/a.png\n");
  EXPECT_EQ(contentsOf(err), "nft_extractor: cause\n");
  EXPECT_EQ(terminal.written(), "\rBlock 1: 1.0 of 9.0 MB\033[K\r\033[K\rBlock 2: 1.0 of 9.0 MB\033[K\r\033[Knft_extractor: cause\n");
  std::fclose(out);
  std::fclose(err);
}

TEST(ConsoleTest, ATerminalThatCannotEraseALineGetsNoProgress) {
  testing::PseudoTerminal terminal;
  ASSERT_GE(terminal.terminal(), 0);
  ::setenv("TERM", "dumb", 1);
  const Console dumb(terminal.terminal(), terminal.terminal());
  ::setenv("TERM", "xterm", 1);
  EXPECT_FALSE(dumb.showsProgress());
  dumb.showProgress("Block 1: 1.0 of 9.0 MB");
  dumb.print("Saved: out/a.png\n");
  EXPECT_EQ(terminal.written(), "Saved: out/a.png\n");
}

}  // namespace
}  // namespace nft
