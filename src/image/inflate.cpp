#include "image/inflate.h"

#include <algorithm>
#include <array>
#include <climits>

#include <zlib.h>

namespace nft {

namespace {

constexpr std::size_t kPieceSize = 64 << 10;

// Owns a zlib inflate state for the span of one stream.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Appends `piece` to `out`, growing it by doubling but never past `cap`.
void appendWithin(std::string& out, std::string_view piece, std::size_t cap) {
  const std::size_t needed = out.size() + piece.size();
  if (needed > out.capacity()) out.reserve(std::min(cap, std::max(needed, 2 * out.capacity())));
  out.append(piece);
}

}  // namespace

std::optional<std::string> inflateBounded(std::string_view deflated, InflateBudget& budget, std::size_t limit) {
  const std::size_t cap = std::min(limit, budget.remaining());
  // zlib counts its input in 32-bit units; a longer chunk is no PNG text.
  if (deflated.size() > UINT_MAX) return std::nullopt;
  Inflater inflater;
  if (!inflater.ready()) return std::nullopt;
  z_stream& stream = inflater.stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());

  std::string out;
  std::array<char, kPieceSize> piece;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = piece.size() - stream.avail_out;
    if (produced > cap - out.size()) {
      budget.spend(cap);
      return std::nullopt;
    }
    appendWithin(out, std::string_view(piece.data(), produced), cap);
    // Z_BUF_ERROR with input left cannot happen here (there is always room
    // for output); with none left, the stream was cut short.
  }
  budget.spend(out.size());
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace nft
