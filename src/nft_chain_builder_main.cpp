#include <csignal>
#include <string>
#include <vector>

#include "cli/console.h"
#include "nft_chain_builder.h"

int main(int argc, char** argv) {
  // Past a file-size limit, let the write fail so that the run reports it.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  return nft::runNftChainBuilder(args, nft::Console());
}
