#include "cli/process_setup.h"

#include <csignal>

#include "fs/removal_registry.h"

namespace nft {

void prepareProcessSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  RemovalRegistry::removeOnInterrupt();
}

}  // namespace nft
