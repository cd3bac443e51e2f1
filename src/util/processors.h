#pragma once

namespace nft {

/// Whether this process may run on one processor only (a `taskset -c 0`,
/// a cpuset of one): a second thread then only takes turns with the first.
/// False when the system will not say.
bool oneProcessorOnly();

}  // namespace nft
