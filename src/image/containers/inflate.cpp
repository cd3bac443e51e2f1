#include "image/containers/inflate.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace nft {

namespace {

constexpr std::size_t kFirstBufferSize = 64 << 10;

// Owns a zlib inflate state for the span of one stream.
class ZlibStream {
 public:
  explicit ZlibStream(std::string_view deflated) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream_.avail_in = static_cast<uInt>(deflated.size());
    ready_ = inflateInit(&stream_) == Z_OK;
  }
  ~ZlibStream() {
    if (ready_) inflateEnd(&stream_);
  }
  ZlibStream(const ZlibStream&) = delete;
  ZlibStream& operator=(const ZlibStream&) = delete;

  bool ready() const { return ready_; }

  // Inflates into `out`, at most `room` bytes; returns zlib's status and
  // adds what came out to `produced`.
  int inflateInto(char* out, std::size_t room, std::size_t& produced) {
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    const uInt before = stream_.avail_out;
    const int status = ::inflate(&stream_, Z_NO_FLUSH);
    produced += before - stream_.avail_out;
    return status;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

std::optional<std::string_view> BoundedInflater::inflate(std::string_view deflated) {
  // zlib counts its input in 32-bit units; a longer chunk is no PNG text.
  if (deflated.size() > UINT_MAX) return std::nullopt;
  ZlibStream stream(deflated);
  if (!stream.ready()) return std::nullopt;
  const std::size_t cap = std::min(limit_, remaining_);
  std::size_t size = 0;
  int status = Z_OK;
  while (status == Z_OK && size < cap) {
    if (size == buffer_.size()) {
      // Room doubles as the text grows; reserved exactly, so that it never
      // passes the limit.
      const std::size_t grown = std::min(limit_, std::max(kFirstBufferSize, 2 * buffer_.size()));
      buffer_.reserve(grown);
      buffer_.resize(grown);
    }
    status = stream.inflateInto(buffer_.data() + size, std::min(buffer_.size(), cap) - size, size);
  }
  if (status == Z_OK) {
    // The bound is reached with the stream still going: one byte more
    // means it is over.
    char probe;
    std::size_t more = 0;
    status = stream.inflateInto(&probe, 1, more);
    if (more > 0) {
      spend(cap);
      return std::nullopt;
    }
  }
  spend(size);
  // Z_BUF_ERROR: the input ran out before the stream ended.
  if (status != Z_STREAM_END) return std::nullopt;
  return std::string_view(buffer_.data(), size);
}

std::optional<std::string_view> BoundedInflater::admitStored(std::string_view stored) {
  const std::size_t cap = std::min(limit_, remaining_);
  spend(std::min(stored.size(), cap));
  if (stored.size() > cap) return std::nullopt;
  return stored;
}

}  // namespace nft
