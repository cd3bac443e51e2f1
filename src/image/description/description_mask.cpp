/*
 * Copies the description, then walks it from the end, turning each hex digit after the fourth into
 * '*'; any other character is left in place.
 */
#include "image/description/description_mask.h"

#include "image/description/hex_description.h"

namespace nft {

namespace {
constexpr std::size_t kDigitsShown = 4;
}  // namespace

std::string maskDescription(std::string_view description) {
  std::string masked(description);
  std::size_t digitsSeen = 0;
  for (auto it = masked.rbegin(); it != masked.rend(); ++it) {
    if (!isHexDigit(*it)) continue;
    if (++digitsSeen > kDigitsShown) *it = '*';
  }
  return masked;
}

}  // namespace nft
