/*
 * Counts the processors the calling thread may run on; a failed query answers false.
 */
#include "util/processors.h"

#include <sched.h>

namespace nft {

bool oneProcessorOnly() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) == 1;
}

}  // namespace nft
