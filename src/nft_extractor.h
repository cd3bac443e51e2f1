#pragma once

#include <optional>
#include <span>
#include <string>

#include "blocks/block_digests.h"
#include "cli/flag_parser.h"
#include "fs/file_system_seams.h"

namespace nft {

class Console;

/// The extractor's ten options.
std::span<const FlagSpec> extractorFlags();

/// What a test may vary in a whole run; a real run takes the defaults.
struct ExtractorSeams {
  /// Every image made whole in memory (see ExtractionOptions).
  bool imagesInMemory = false;
  /// Every piece of every image dealt with on the run's own thread (see
  /// ExtractionOptions).
  bool oneThread = false;
  /// Where the stored blocks' digests are taken; as their pages say, when none.
  std::optional<BlockDigests::Order> digestOrder{};
  /// How the output directory is made and the images written into it (see
  /// ExtractionOptions).
  FileSystemSeams fileSystem{};
};

/// Runs the extractor on the process arguments (`args[0]` is the program
/// path as typed) and returns the exit status: 0 after a complete run or the
/// help text, 1 after a fatal report, 2 after a command-line error.
int runNftExtractor(std::span<const std::string> args, const Console& console, const ExtractorSeams& seams = {});

}  // namespace nft
