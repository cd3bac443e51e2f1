#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "blocks/block.h"
#include "chain/chain_manifest.h"
#include "console/progress_line.h"
#include "fs/file_system_seams.h"
#include "util/failure.h"

namespace nft {

class Console;

/// What an extraction goes by besides its blocks, its first key and where
/// the images go.
struct ExtractionOptions {
  /// The chain's manifest, or null when there is none.
  const ChainManifest* manifest = nullptr;
  /// Told, as the run goes, that block `position` is read up to `bytes`,
  /// and every block before it wholly.
  std::function<void(std::size_t position, std::size_t bytes)> progress{};
  /// Makes every image whole in memory, the way it goes where an image
  /// cannot be written a piece at a time, so that the two ways can be held
  /// to each other.
  bool imagesInMemory = false;
  /// Deals with each piece of an image on the run's own thread, and with
  /// each image in turn, the way it goes where no second thread can be
  /// started, so that the two ways can be held to each other.
  bool oneThread = false;
  /// Asked only when an image does not match the manifest: whether a
  /// recovery set proves every block the chain's own, so that none is blamed.
  std::function<bool()> blocksProven{};
  /// What a test varies in making the output directory and writing each
  /// file into it.
  FileSystemSeams fileSystem{};
  /// The clock the progress line on a terminal goes by, which a test
  /// varies; the steady clock when empty.
  ProgressLine::Clock progressClock{};
};

/// Restores the images of `blocks` (in order of position) into `outputDir`,
/// created if missing: a clear block is copied as "genesis_image_<i><ext>";
/// an encrypted one is decrypted with the key of its position, its digest
/// and (but for the last) its description are learnt for the next key, and
/// it is written as "decrypted_image_<i><ext>". Reports each step on
/// `console`. Images written before a failure stay.
///
/// With a manifest, each image it has a line for is checked against that
/// line before it takes its name. One that does not match ends the run: it
/// is kept as "<name>.damaged<ext>" beside where it would have gone, never
/// under its own name, since every later key would be derived from it.
///
/// Where standard error is a terminal, a block that takes more than a
/// second shows how far it has come on a progress line there (see
/// ProgressLine), which every other line erases first; elsewhere nothing
/// of it is printed.
///
/// Every failure reports kInvalidOriginalImage; its cause says what went
/// wrong (such as "open out/genesis_image_0.jpg: Permission denied"), never
/// a description or a key, and is shown even without -v for an image that
/// does not match the manifest.
std::expected<void, Failure> extractImages(const std::vector<Block>& blocks, const std::string& genesisDescription,
                                           const std::string& outputDir, const Console& console,
                                           const ExtractionOptions& options = {});

}  // namespace nft
