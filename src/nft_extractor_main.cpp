#include <csignal>
#include <string>
#include <vector>

#include "cli/console.h"
#include "nft_extractor.h"

int main(int argc, char** argv) {
  // Past a file-size limit, let the write fail with EFBIG so the run can
  // clean up and report instead of being killed half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  return nft::runNftExtractor(args, nft::Console());
}
