#pragma once

#include <span>
#include <string>

#include "builder/builder_seams.h"

namespace nft {

class Console;

/// Runs the chain builder on the process arguments (`args[0]` is the program
/// path as typed) and returns the exit status: 0 after writing a chain or the
/// help text, 1 when an input is unfit (nothing is written then), 2 after a
/// malformed command line. `seams` are what a test varies in a whole run.
int runNftChainBuilder(std::span<const std::string> args, const Console& console, const BuilderSeams& seams = {});

}  // namespace nft
