#include "cli/process_setup.h"

#include <csignal>

#include "fs/mapping_guard.h"
#include "fs/removal_registry.h"

namespace nft {

void prepareProcessSignals() {
  std::signal(SIGXFSZ, SIG_IGN);
  RemovalRegistry::removeOnInterrupt();
  // Without the guard, files are read rather than mapped.
  MappingGuard::install();
}

}  // namespace nft
