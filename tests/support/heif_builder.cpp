/*
 * Assembles minimal HEIF files byte by byte from ISO base media boxes. bigEndian encodes every
 * numeric field, isobmffBox and isobmffFullBox wrap payloads, and heifFile lays out ftyp, meta and
 * a closing mdat. Because iloc must hold the absolute offset of the data, heifFile builds the meta
 * body twice: first to learn its size, then with the real offset.
 */
#include "support/heif_builder.h"

namespace nft::testing {

std::string bigEndian(std::uint64_t value, std::size_t width) {
  std::string out;
  // Bytes are emitted from the most significant down, and positions at 8 or above are zero. So
  // bigEndian(0x0102, 3) gives 00 01 02, and a width past 8 pads with leading zeros.
  for (std::size_t k = width; k-- > 0;) out += static_cast<char>(k < 8 ? (value >> (8 * k)) & 0xFF : 0);
  return out;
}

std::string isobmffBox(std::string_view type, std::string_view payload) {
  return bigEndian(8 + payload.size(), 4) + std::string(type) + std::string(payload);
}

std::string isobmffFullBox(std::string_view type, std::uint8_t version, std::string_view body) {
  return isobmffBox(type, bigEndian(version, 1) + bigEndian(0, 3) + std::string(body));
}

std::string ftypBox(std::string_view major, const std::vector<std::string_view>& compatible) {
  std::string payload = std::string(major) + bigEndian(0, 4);
  for (const std::string_view brand : compatible) payload += brand;
  return isobmffBox("ftyp", payload);
}

std::string itemInfoEntry(std::uint32_t id, std::string_view type, std::uint8_t version, std::uint16_t protection) {
  const std::string body = bigEndian(id, version == 3 ? 4 : 2) + bigEndian(protection, 2) + std::string(type) + '\0';
  return isobmffFullBox("infe", version, body);
}

std::string itemInfoBox(const std::vector<std::string>& entries) {
  std::string body = bigEndian(entries.size(), 2);
  for (const std::string& entry : entries) body += entry;
  return isobmffFullBox("iinf", 0, body);
}

std::string heifFile(std::string_view ftyp, const std::function<std::string(std::uint64_t dataAt)>& metaBody,
                     std::string_view data) {
  const std::size_t metaSize = isobmffFullBox("meta", 0, metaBody(0)).size();
  // The 8 skips the mdat header: with a 24-byte ftyp and a 100-byte meta, the data starts at
  // offset 132.
  const std::uint64_t dataAt = ftyp.size() + metaSize + 8;
  return std::string(ftyp) + isobmffFullBox("meta", 0, metaBody(dataAt)) + isobmffBox("mdat", data);
}

std::string heifWithItem(std::string_view type, std::string_view data) {
  const std::string handler = isobmffFullBox("hdlr", 0, bigEndian(0, 4) + "pict" + bigEndian(0, 12) + '\0');
  return heifFile(ftypBox("heic", {"mif1", "heic"}), [&](std::uint64_t dataAt) {
    // One iloc version 1 entry: item 1, construction method 0, and one extent at dataAt spanning
    // all of data. The base offset and index sizes are 0, so those fields are absent.
    const std::string location = bigEndian(0x44, 1) + bigEndian(0, 1) + bigEndian(1, 2) +  // widths, one item
                                 bigEndian(1, 2) + bigEndian(0, 2) + bigEndian(0, 2) +    // ID, method, reference
                                 bigEndian(1, 2) + bigEndian(dataAt, 4) + bigEndian(data.size(), 4);
    return handler + itemInfoBox({itemInfoEntry(1, type)}) + isobmffFullBox("iloc", 1, location);
  }, data);
}

}  // namespace nft::testing
