#include <new>
#include <string>
#include <vector>

#include "cli/fatal_report.h"
#include "cli/process_setup.h"
#include "console/console.h"
#include "nft_extractor.h"

int main(int argc, char** argv) {
  nft::prepareProcessSignals();
  const nft::Console console;
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return nft::runNftExtractor(args, console);
  } catch (const std::bad_alloc&) {
    // Large buffers are asked for without exceptions; this catches the rest.
    return nft::reportFatal(console, "out of memory");
  }
}
