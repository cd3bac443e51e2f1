#pragma once

namespace nft {

/// Sets the signal dispositions both programs run with: a file-size limit
/// makes a write fail (EFBIG), so that the run reports it and cleans up
/// instead of being killed half-way through a file; SIGINT, SIGTERM, SIGHUP
/// and SIGPIPE first remove whatever the run registered for removal.
void prepareProcessSignals();

}  // namespace nft
