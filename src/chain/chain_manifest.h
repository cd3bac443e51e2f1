#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "blocks/block.h"
#include "fs/descriptor.h"

namespace nft {

/// The manifest a chain's builder leaves in its block directory: the
/// SHA-256 of each image as restored, in sha256sum's format, under the name
/// the extractor gives it. Its name does not begin with "block_", so the
/// block loader passes it over.
inline constexpr std::string_view kManifestName = "restored_images.sha256";

/// The most read of a manifest: six lines need a few hundred bytes.
inline constexpr std::size_t kManifestMaxBytes = 256 * 1024;

/// What the manifest says the image of one position should be.
struct ManifestEntry {
  std::string name;    // "genesis_image_<position><ext>" or "decrypted_image_<position><ext>"
  std::string sha256;  // 64 lowercase hexadecimal digits
};

/// The manifest's lines by position; a position it has no line for is empty.
using ChainManifest = std::array<std::optional<ManifestEntry>, kBlockCount>;

/// Parses sha256sum's lines strictly: 64 hexadecimal digits, a space, a
/// space or "*", the name, a line feed (optional after the last line),
/// which one carriage return may come before ("\r\n", as sha256sum -c
/// takes it too). A line that begins with "\" has its name escaped: "\\",
/// "\n" and "\r" stand for a backslash, a line feed and a carriage
/// return; sha256sum never writes either bare in a name, so a bare one is
/// refused. Lines for other names than the restored images' are passed
/// over. Fails, naming the line, on any other line (an empty one, a
/// comment, one space or a tab after the digits, the BSD form: what
/// sha256sum never writes), or on two lines for one position.
std::expected<ChainManifest, std::string> parseChainManifest(std::string_view text);

/// The manifest of `blockchainDir`, if it holds one that can be used.
struct ManifestReading {
  /// Nothing when there is no manifest, or it cannot be read or parsed.
  std::optional<ChainManifest> manifest;
  /// Why the manifest cannot be used, or which positions it has no line
  /// for; empty when there is nothing to say.
  std::string warning;
};

/// Reads restored_images.sha256 in the block directory open as
/// `blockchainDir` (`dirPath` names it in messages), through that handle,
/// when the directory holds an entry of that name. Only a regular file of
/// at most kManifestMaxBytes, not reached through a link, is read, and
/// never waited on; anything else is a warning, never a failure.
ManifestReading readChainManifest(const Descriptor& blockchainDir, const std::string& dirPath);

/// The same for a manifest's `text` had otherwise (rebuilt from recovery data).
ManifestReading manifestFromText(std::string_view text);

}  // namespace nft
