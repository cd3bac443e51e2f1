/*
 * Finds one entry in two nested layers of JPEG APP13 metadata. findPhotoshopResource walks the
 * "8BIM" resources of the segment payload, and findIptcDataset walks the IIM data of one such
 * resource. Each returns a view into its input and gives nothing at the first entry whose fields
 * do not fit.
 */
#include "image/containers/iptc_records.h"

#include <cstdint>

#include "image/containers/byte_reader.h"

namespace nft {

namespace {

constexpr std::string_view kResourceSignature = "8BIM";
constexpr char kTagMarker = 0x1C;
constexpr std::size_t kDatasetHeaderSize = 5;  // marker, record, dataset, length
constexpr std::uint32_t kExtendedLength = 0x8000;
constexpr std::size_t kLongestLengthField = 4;

}  // namespace

std::optional<std::string_view> findPhotoshopResource(std::string_view resources, unsigned id) {
  std::size_t at = 0;
  // Signature, id, a name (a length byte and its bytes, padded to an even
  // size), a four-byte size, the data (padded to an even size).
  while (resources.size() - at >= kResourceSignature.size() + 2 + 2 + 4) {
    if (resources.substr(at, kResourceSignature.size()) != kResourceSignature) return std::nullopt;
    const unsigned resourceId = readBigEndian(resources, at + 4, 2);
    const std::size_t nameAt = at + 6;
    std::size_t nameField = 1 + static_cast<unsigned char>(resources[nameAt]);
    // The name field is the length byte plus its bytes, rounded up to an even size: a length of 0
    // gives 2 bytes, and a length of 3 gives 4.
    nameField += nameField % 2;
    if (nameField + 4 > resources.size() - nameAt) return std::nullopt;
    const std::size_t sizeAt = nameAt + nameField;
    const std::size_t size = readBigEndian(resources, sizeAt, 4);
    const std::size_t dataAt = sizeAt + 4;
    if (size > resources.size() - dataAt) return std::nullopt;
    if (resourceId == id) return resources.substr(dataAt, size);
    at = dataAt + size + size % 2;
    // An odd-sized last resource with no pad byte puts `at` one past the end. Stopping here keeps
    // `at` within the data, which the loop's unsigned subtraction relies on.
    if (at > resources.size()) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> findIptcDataset(std::string_view iim, unsigned record, unsigned dataset) {
  std::size_t at = 0;
  // The walk ends at any byte other than the 0x1C marker, or when fewer than five header bytes
  // remain.
  while (iim.size() - at >= kDatasetHeaderSize && iim[at] == kTagMarker) {
    std::size_t length = readBigEndian(iim, at + 3, 2);
    std::size_t dataAt = at + kDatasetHeaderSize;
    // A length field of 0x8004, for example, means the real length takes the next four bytes; the
    // low bits must name 1 to 4 bytes that are present.
    if (length & kExtendedLength) {
      // An extended dataset: the low bits say how many bytes the length takes.
      const std::size_t lengthBytes = length & ~kExtendedLength;
      if (lengthBytes == 0 || lengthBytes > kLongestLengthField || lengthBytes > iim.size() - dataAt) {
        return std::nullopt;
      }
      length = readBigEndian(iim, dataAt, static_cast<int>(lengthBytes));
      dataAt += lengthBytes;
    }
    if (length > iim.size() - dataAt) return std::nullopt;
    if (static_cast<unsigned char>(iim[at + 1]) == record && static_cast<unsigned char>(iim[at + 2]) == dataset) {
      return iim.substr(dataAt, length);
    }
    // `length` was checked to fit, so `at` stays within `iim` and the loop's subtraction cannot
    // wrap.
    at = dataAt + length;
  }
  return std::nullopt;
}

}  // namespace nft
