#pragma once

#include <span>
#include <string>

#include "cli/flag_parser.h"

namespace nft {

class Console;

/// The extractor's ten options.
std::span<const FlagSpec> extractorFlags();

/// Runs the extractor on the process arguments (`args[0]` is the program
/// path as typed) and returns the exit status: 0 after a complete run or the
/// help text, 1 after a fatal report, 2 after a command-line error.
int runNftExtractor(std::span<const std::string> args, const Console& console);

}  // namespace nft
