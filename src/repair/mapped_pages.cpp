#include "repair/mapped_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace nft {

void letGoOfMappedPages(std::span<const std::uint8_t> bytes) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  // Inward, to the pages that hold nothing but these bytes: a page shared
  // with bytes still to be read stays.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t end = (begin + bytes.size()) / page * page;
  // Advice only: a failure leaves the pages resident, which is all it risks.
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace nft
