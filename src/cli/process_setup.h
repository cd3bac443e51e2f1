#pragma once

namespace nft {

/// Sets the signal dispositions both programs run with: a file-size limit
/// makes a write fail (EFBIG), so that the run reports it and cleans up
/// instead of being killed half-way through a file; every other signal
/// that ends the process and can be caught (SIGINT, SIGTERM, SIGHUP,
/// SIGPIPE, SIGQUIT, ...; see RemovalRegistry), but for those of a fault,
/// first removes whatever the run registered for removal; a mapped file
/// truncated by someone else raises SIGBUS, which is caught (see
/// MappingGuard). Called first, before any other thread starts.
void prepareProcessSignals();

}  // namespace nft
