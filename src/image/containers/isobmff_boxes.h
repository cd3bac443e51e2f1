#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nft {

/// One box of an ISO base media file (the container of HEIF and AVIF
/// images, and of MP4).
struct IsobmffBox {
  std::string_view type;     // four bytes
  std::size_t offset = 0;    // where its size field stands in the walked bytes
  std::string_view payload;  // what follows its header (size, type, a 64-bit size, a 'uuid' box's user type)
};

/// Walks boxes laid one after another: a file's top level, or the payload
/// of a box that holds boxes. A size of 1 means a 64-bit size follows the
/// type; a size of 0, that the box runs to the end of the walked bytes. A
/// box smaller than its own header, or one that runs past the end, ends
/// the walk. Reads only inside `bytes`; allocates nothing.
class IsobmffBoxWalker {
 public:
  explicit IsobmffBoxWalker(std::string_view bytes) : bytes_(bytes) {}
  std::optional<IsobmffBox> next();

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

/// The first box of `type` that a walk of `bytes` meets.
std::optional<IsobmffBox> findIsobmffBox(std::string_view bytes, std::string_view type);

/// The payload of a full box taken apart: its version, its flags, and what
/// follows them.
struct IsobmffFullBox {
  std::uint8_t version = 0;
  std::uint32_t flags = 0;
  std::string_view body;
};

/// `payload` read as that of a full box; nothing when it is shorter than
/// the version and flags.
std::optional<IsobmffFullBox> readIsobmffFullBox(std::string_view payload);

}  // namespace nft
