// The ISO base media walkers (boxes, HEIF brands, the items that 'meta',
// 'iinf' and 'iloc' point to) and the EXIF search over them, on random
// bytes: read as a file, and behind a HEIF file type box so that the meta
// box and the items are reached. They never read outside the input, what
// they return lies inside it, and a walk ends.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/containers/heif_brands.h"
#include "image/containers/heif_items.h"
#include "image/containers/isobmff_boxes.h"
#include "image/description/exif_description.h"

namespace {

void checkInside(std::string_view input, std::string_view found) {
  if (found.data() < input.data() || found.data() + found.size() > input.data() + input.size()) std::abort();
}

void checkFile(std::string_view file) {
  std::size_t boxes = 0;
  nft::IsobmffBoxWalker walker(file);
  while (const auto box = walker.next()) {
    checkInside(file, box->payload);
    // Every box takes at least its 8-byte header.
    if (++boxes > file.size() / 8) std::abort();
  }
  const auto items = nft::findHeifItemsOfType(file, "Exif");
  if (items.all().size() > nft::kHeifItemsOfATypeRead) std::abort();
  for (const std::string_view item : items.all()) checkInside(file, item);
  if (const auto found = nft::findExifImageDescription(file)) {
    checkInside(file, *found);
    if (found->find('\0') != std::string_view::npos) std::abort();
  }
  nft::heifKindOf(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkFile(bytes);
  // The bytes after a HEIC file type box, as the boxes that follow it.
  const std::string heic = std::string("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + std::string(bytes);
  if (nft::heifKindOf(heic) != nft::HeifKind::kHeif) std::abort();
  checkFile(heic);
  return 0;
}
