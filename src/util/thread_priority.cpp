#include "util/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace nft {

// On Linux a nice value belongs to one thread, named by its own id.
void giveWayToTheRun() {
  constexpr int kLowest = 19;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kLowest);
}

}  // namespace nft
