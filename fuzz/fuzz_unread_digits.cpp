// The walkers behind the pointers to unread keys (GIF extensions, TIFF
// fields, Photoshop resources and IPTC datasets, PNG text, XMP entries) and
// the advice built on them, on random bytes read as each container: they
// never read outside the input, what they return lies inside it, and a
// pointer is one line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/containers/gif_blocks.h"
#include "image/containers/iptc_records.h"
#include "image/containers/tiff_entries.h"
#include "image/description/description_metadata.h"
#include "image/description/exiftool_advice.h"
#include "image/description/exiftool_reach.h"
#include "image/description/unread_digits.h"

namespace {

void checkInside(std::string_view input, std::string_view found) {
  const auto begin = reinterpret_cast<std::uintptr_t>(input.data());
  const auto at = reinterpret_cast<std::uintptr_t>(found.data());
  if (!found.empty() && (at < begin || at + found.size() > begin + input.size())) std::abort();
}

void checkContainers(std::string_view bytes) {
  nft::GifExtensionWalker walker(bytes);
  while (const auto extension = walker.next()) {
    checkInside(bytes, extension->subBlocks);
    if (extension->offset + extension->size > bytes.size()) std::abort();
    if (const auto joined = nft::joinGifSubBlocks(extension->subBlocks, 64); joined && joined->size() > 64) {
      std::abort();
    }
  }
  if (const auto first = nft::tiffFirstDirectory(bytes)) {
    for (const std::uint16_t tag : {nft::kTiffExifDirectory, nft::kExifXpComment, nft::kTiffXmp}) {
      if (const auto field = nft::readTiffField(bytes, *first, tag)) checkInside(bytes, field->value);
      if (const auto sub = nft::readTiffSubDirectory(bytes, *first, tag); sub && *sub > bytes.size()) std::abort();
    }
  }
  if (const auto resource = nft::findPhotoshopResource(bytes, nft::kPhotoshopIptcResource)) {
    checkInside(bytes, *resource);
  }
  if (const auto data = nft::findIptcDataset(bytes, nft::kIptcApplicationRecord, nft::kIptcCaptionAbstract)) {
    checkInside(bytes, *data);
  }
  nft::exiftoolReadsRawProfile(bytes);
}

void checkPointer(std::string_view image) {
  const auto digits = nft::findUnreadDigits(image);
  if (!digits) return;
  if (digits->field.empty()) std::abort();
  // A pointer is one line: the message it goes into must stay one.
  const std::string pointer = nft::pointToUnreadDigits(*digits, image, "PATH");
  if (pointer.find('\n') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkContainers(bytes);
  checkPointer(bytes);
  // The same bytes behind each container's signature, so that every walker sees them.
  for (const std::string_view prefix :
       {std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n"), std::string_view("GIF89a"),
        std::string_view("RIFF\xFF\xFF\xFF\x7FWEBP", 12), std::string_view("II*\0", 4)}) {
    const std::string wrapped = std::string(prefix) + std::string(bytes);
    checkContainers(wrapped);
    checkPointer(wrapped);
  }
  return 0;
}
