#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nft::testing {

/// `text` as a zlib stream, as zlib's compress() writes it.
std::string deflateText(std::string_view text);

/// A valid zlib stream that inflates to `mebibytes` MiB of zeros. One MiB
/// of zeros deflates to about 1 KiB, the most deflate can pack; the stream
/// repeats that piece, so building a bomb of any size costs next to nothing.
std::string zerosBomb(std::size_t mebibytes);

/// One PNG chunk: length, type, data and CRC.
std::string pngChunk(std::string_view type, std::string_view data);

/// A PNG file: the signature, `chunks`, then IEND. No image data: the
/// readers under test look at text chunks only.
std::string pngWith(const std::vector<std::string>& chunks);

}  // namespace nft::testing
