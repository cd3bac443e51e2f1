// The manifest parser on any text: it never crashes, what it accepts is
// well formed, and writing an accepted manifest out again in sha256sum's
// escaped form reads back the same.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chain/chain_manifest.h"
#include "chain/restored_name.h"

namespace {

// sha256sum's escaped form of a line.
std::string escapedLine(const nft::ManifestEntry& entry) {
  std::string name;
  for (const char c : entry.name) {
    if (c == '\\') name += "\\\\";
    else if (c == '\n') name += "\\n";
    else if (c == '\r') name += "\\r";
    else name += c;
  }
  return "\\" + entry.sha256 + "  " + name + "\n";
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = nft::parseChainManifest(text);
  if (!manifest) return 0;
  std::string written;
  for (std::size_t position = 0; position < manifest->size(); ++position) {
    const auto& entry = (*manifest)[position];
    if (!entry) continue;
    check(entry->sha256.size() == 64);
    check(entry->sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
    check(nft::positionOfRestoredName(entry->name) == static_cast<int>(position));
    written += escapedLine(*entry);
  }
  const auto again = nft::parseChainManifest(written);
  check(again.has_value());
  for (std::size_t position = 0; position < manifest->size(); ++position) {
    const auto& before = (*manifest)[position];
    const auto& after = (*again)[position];
    check(before.has_value() == after.has_value());
    if (before) check(before->name == after->name && before->sha256 == after->sha256);
  }
  return 0;
}
