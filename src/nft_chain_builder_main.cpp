#include <new>
#include <string>
#include <vector>

#include "cli/process_setup.h"
#include "console/console.h"
#include "nft_chain_builder.h"

int main(int argc, char** argv) {
  nft::prepareProcessSignals();
  const nft::Console console;
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return nft::runNftChainBuilder(args, console);
  } catch (const std::bad_alloc&) {
    // What the run created is removed as the stack unwinds to here.
    console.printError("nft_chain_builder: out of memory\n");
    return 1;
  }
}
