#include "image/containers/heif_brands.h"

#include <algorithm>
#include <array>

#include "image/containers/isobmff_boxes.h"

namespace nft {

namespace {

constexpr std::size_t kBrandWidth = 4;
constexpr std::size_t kMinorVersionWidth = 4;

constexpr std::array<std::string_view, 14> kHeifBrands = {
    "mif1", "mif2", "msf1", "miaf", "heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "avci", "avcs",
};
constexpr std::array<std::string_view, 2> kAvifBrands = {"avif", "avis"};

template <std::size_t N>
bool isOneOf(std::string_view brand, const std::array<std::string_view, N>& brands) {
  return std::find(brands.begin(), brands.end(), brand) != brands.end();
}

}  // namespace

// Real files list a handful of brands; a file-type box that runs on (a size
// of 0 makes it reach the end of the file) is read no further than this.
constexpr std::size_t kBrandsRead = 64;

HeifKind heifKindOf(std::string_view bytes) {
  IsobmffBoxWalker walker(bytes);
  const auto first = walker.next();
  if (!first || first->type != "ftyp" || first->payload.size() < kBrandWidth + kMinorVersionWidth) {
    return HeifKind::kNone;
  }
  // The major brand, then, past the minor version, the compatible brands.
  HeifKind kind = HeifKind::kNone;
  const std::string_view payload =
      first->payload.substr(0, std::min(first->payload.size(), (kBrandsRead + 1) * kBrandWidth + kMinorVersionWidth));
  for (std::size_t at = 0; at + kBrandWidth <= payload.size(); at += at == 0 ? kBrandWidth + kMinorVersionWidth : kBrandWidth) {
    const std::string_view brand = payload.substr(at, kBrandWidth);
    if (isOneOf(brand, kAvifBrands)) return HeifKind::kAvif;
    if (isOneOf(brand, kHeifBrands)) kind = HeifKind::kHeif;
  }
  return kind;
}

}  // namespace nft
