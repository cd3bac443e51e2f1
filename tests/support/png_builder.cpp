#include "support/png_builder.h"

#include <stdexcept>
#include <zlib.h>

#include "util/crc32.h"

namespace nft::testing {

namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// Deflates `input` into the stream, ending with `flush`; returns what came out.
std::string deflatePiece(z_stream& stream, std::string_view input, int flush) {
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char buffer[1 << 16];
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (stream.avail_out == 0);
  return out;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string deflateText(std::string_view text) {
  std::string out(compressBound(text.size()), '\0');
  uLongf length = out.size();
  if (compress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(text.data()),
               text.size()) != Z_OK) {
    throw std::runtime_error("compress failed");
  }
  out.resize(length);
  return out;
}

std::string zerosBomb(std::size_t mebibytes) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  const std::string zeros(kMebibyte, '\0');
  // After a sync flush the output ends on a byte boundary, and a piece that
  // follows zeros refers only to zeros: repeated, it adds a MiB each time.
  std::string bomb = deflatePiece(stream, zeros, Z_SYNC_FLUSH);
  const std::string piece = deflatePiece(stream, zeros, Z_SYNC_FLUSH);
  for (std::size_t k = 1; k < mebibytes; ++k) bomb += piece;
  bomb += deflatePiece(stream, "", Z_FINISH);
  deflateEnd(&stream);
  // The trailer holds the checksum of what deflate saw; put in that of the
  // whole, without reading it.
  const uLong ofOne = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), kMebibyte);
  uLong ofAll = ofOne;
  for (std::size_t k = 1; k < mebibytes; ++k) ofAll = adler32_combine(ofAll, ofOne, kMebibyte);
  bomb.resize(bomb.size() - 4);
  appendBigEndian32(bomb, static_cast<std::uint32_t>(ofAll));
  return bomb;
}

std::string pngChunk(std::string_view type, std::string_view data) {
  std::string chunk;
  appendBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type) + std::string(data);
  chunk += typed;
  appendBigEndian32(chunk, crc32(typed));
  return chunk;
}

std::string pngWith(const std::vector<std::string>& chunks) {
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const std::string& chunk : chunks) png += chunk;
  return png + pngChunk("IEND", "");
}

}  // namespace nft::testing
