#include "chain/chain_manifest.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "chain/restored_name.h"
#include "fs/disk.h"
#include "fs/path.h"
#include "fs/small_file.h"

namespace nft {

namespace {

constexpr std::size_t kDigestDigits = 64;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lowered(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name of an escaped line: "\\", "\n" and "\r" only.
std::optional<std::string> unescapedName(std::string_view escaped) {
  std::string name;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      name += escaped[i];
      continue;
    }
    if (++i == escaped.size()) return std::nullopt;
    switch (escaped[i]) {
      case '\\': name += '\\'; break;
      case 'n': name += '\n'; break;
      case 'r': name += '\r'; break;
      default: return std::nullopt;
    }
  }
  return name;
}

// One line without its line feed: "[\]DIGEST  NAME" or "[\]DIGEST *NAME".
std::optional<ManifestEntry> parseLine(std::string_view line) {
  const bool escaped = line.starts_with('\\');
  if (escaped) line.remove_prefix(1);
  if (line.size() < kDigestDigits + 3 || line.find('\0') != std::string_view::npos) return std::nullopt;
  ManifestEntry entry;
  for (std::size_t i = 0; i < kDigestDigits; ++i) {
    if (!isHexDigit(line[i])) return std::nullopt;
    entry.sha256 += lowered(line[i]);
  }
  if (line[kDigestDigits] != ' ' || (line[kDigestDigits + 1] != ' ' && line[kDigestDigits + 1] != '*')) {
    return std::nullopt;
  }
  const std::string_view name = line.substr(kDigestDigits + 2);
  if (!escaped) {
    // sha256sum escapes a name with a backslash or a carriage return (and
    // says so with the leading backslash); bare, one is a damaged line.
    if (name.find_first_of("\\\r") != std::string_view::npos) return std::nullopt;
    entry.name = name;
    return entry;
  }
  auto unescaped = unescapedName(name);
  if (!unescaped) return std::nullopt;
  entry.name = std::move(*unescaped);
  return entry;
}

std::string positionsWithoutLine(const ChainManifest& manifest) {
  std::string missing;
  int count = 0;
  for (std::size_t position = 0; position < manifest.size(); ++position) {
    if (manifest[position]) continue;
    missing += (count++ == 0 ? "" : ", ") + std::to_string(position);
  }
  if (count == 0) return "";
  return std::string(kManifestName) + " has no line for image " + missing + "; " +
         (count == 1 ? "that image is" : "those images are") + " not checked";
}

std::string notUsable(const std::string& reason) {
  return std::string(kManifestName) + " cannot be used (" + reason + "); the images are not checked";
}

}  // namespace

std::expected<ChainManifest, std::string> parseChainManifest(std::string_view text) {
  ChainManifest manifest;
  for (int lineNumber = 1; !text.empty(); ++lineNumber) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A manifest that went through git's autocrlf or a Windows editor ends
    // its lines with "\r\n"; sha256sum -c takes one carriage return off a
    // line's end, before anything else, and so do we. sha256sum writes a
    // carriage return in a name escaped, so a bare one there is no name's.
    if (line.ends_with('\r')) line.remove_suffix(1);

    const auto entry = parseLine(line);
    if (!entry) return std::unexpected("line " + std::to_string(lineNumber) + " is not a sha256sum line");
    const auto position = positionOfRestoredName(entry->name);
    if (!position) continue;
    if (manifest[*position]) {
      return std::unexpected("line " + std::to_string(lineNumber) + " is a second line for image " +
                             std::to_string(*position));
    }
    manifest[*position] = *entry;
  }
  return manifest;
}

ManifestReading readChainManifest(const Descriptor& blockchainDir, const std::string& dirPath) {
  const std::string name(kManifestName);
  const std::string path = joinPath(dirPath, name);
  struct stat status{};
  if (::fstatat(blockchainDir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return {};
  // The builder writes a file, never a link; a link could lead to files
  // that are not what they seem (/proc/kmsg reads as a regular file), so
  // one is refused by the open itself, even if swapped in just now.
  auto text = readSmallRegularFileIn(blockchainDir, name, path, kManifestMaxBytes);
  if (!text) return {std::nullopt, notUsable(text.error())};
  return manifestFromText(*text);
}

ManifestReading manifestFromText(std::string_view text) {
  auto manifest = parseChainManifest(text);
  if (!manifest) return {std::nullopt, notUsable(manifest.error())};
  ManifestReading reading{std::move(*manifest), ""};
  reading.warning = positionsWithoutLine(*reading.manifest);
  return reading;
}

}  // namespace nft
