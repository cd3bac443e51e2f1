#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/fatal_report.h"
#include "fs/removal_registry.h"
#include "nft_extractor.h"

int main(int argc, char** argv) {
  // Past a file-size limit, let the write fail with EFBIG so the run can
  // clean up and report instead of being killed half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  nft::RemovalRegistry::removeOnInterrupt();
  const nft::Console console;
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return nft::runNftExtractor(args, console);
  } catch (const std::bad_alloc&) {
    // Large buffers are asked for without exceptions; this catches the rest.
    return nft::reportFatal(console, "out of memory");
  }
}
