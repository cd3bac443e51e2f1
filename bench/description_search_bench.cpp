// Feeds the description search inputs shaped to hurt a backtracking matcher,
// and PNG files full of compressed text built to inflate to far more than
// they hold, and shows that its time grows linearly with the input size
// (for the PNG files, that it hardly grows at all: inflating stops at the
// file's budget).
//
//   build/release/bench/description_search_bench [largest MiB, default 128]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "image/containers/png_chunks.h"
#include "image/description/description_metadata.h"
#include "util/crc32.h"

namespace {

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;
};

std::string repeatToSize(std::string_view head, std::string_view unit, std::size_t size) {
  std::string text(head);
  text.reserve(size + unit.size());
  while (text.size() < size) text.append(unit);
  text.resize(size);
  return text;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A zTXt chunk "Description" whose text would inflate to 17 MiB of zeros,
// just over what one chunk may give.
std::string bombChunk() {
  const std::string zeros(std::size_t{17} << 20, '\0');
  std::string deflated(compressBound(zeros.size()), '\0');
  uLongf length = deflated.size();
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &length, reinterpret_cast<const Bytef*>(zeros.data()),
            zeros.size(), Z_BEST_COMPRESSION);
  deflated.resize(length);
  const std::string typed = "zTXtDescription" + std::string(2, '\0') + deflated;
  std::string chunk;
  appendBigEndian32(chunk, static_cast<std::uint32_t>(typed.size() - 4));
  chunk += typed;
  appendBigEndian32(chunk, nft::crc32(typed));
  return chunk;
}

const std::vector<Shape> kShapes = {
    {"open x-default entry, no '<' after it",
     [](std::size_t n) { return repeatToSize("<rdf:li xml:lang='x-default'>", "abcdef 0123 ", n); }},
    {"ImageDescription, hex and spaces, no colon",
     [](std::size_t n) { return repeatToSize("ImageDescription", "0123 4567 89ab cdef ", n); }},
    {"ImageDescription:, hex and spaces to the end",
     [](std::size_t n) { return repeatToSize("ImageDescription: ", "0123 4567 89ab cdef ", n); }},
    {"repeated <dc:description> openings",
     [](std::size_t n) { return repeatToSize("", "<dc:description> <rdf:Alt> ", n); }},
    {"PNG of zTXt chunks that would each inflate to 17 MiB",
     [](std::size_t n) {
       static const std::string chunk = bombChunk();
       std::string png = repeatToSize(nft::kPngSignature, chunk, n - 12);
       png.resize(png.size() - (png.size() - nft::kPngSignature.size()) % chunk.size());
       return png + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
     }},
};

constexpr int kRepetitions = 3;

// The best of a few searches, so that one disturbed run does not pass for growth.
double secondsToSearch(const std::string& text) {
  double best = 0;
  for (int i = 0; i < kRepetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = nft::extractDescriptionFromMetadata(text);
    const auto stop = std::chrono::steady_clock::now();
    if (result && i == 0) std::printf("    (found %s)\n", result->c_str());
    const double seconds = std::chrono::duration<double>(stop - start).count();
    best = i == 0 ? seconds : std::min(best, seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t largestMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
  std::vector<std::size_t> sizes;
  for (std::size_t mib = largestMiB; mib >= 16 && sizes.size() < 4; mib /= 2) sizes.insert(sizes.begin(), mib);

  secondsToSearch("warm up: compile the patterns once");
  bool linear = true;
  for (const Shape& shape : kShapes) {
    std::printf("%s\n", shape.name);
    std::vector<double> times;
    for (const std::size_t mib : sizes) {
      const std::string text = shape.make(mib << 20);
      const double seconds = secondsToSearch(text);
      times.push_back(seconds);
      std::printf("  %4zu MiB  %8.3f s  %8.1f MiB/s\n", mib, seconds, static_cast<double>(mib) / seconds);
    }
    if (times.size() >= 2) {
      const double growth = times.back() / times[times.size() - 2];
      std::printf("  growth t(%zu)/t(%zu) = %.2f\n", sizes.back(), sizes[sizes.size() - 2], growth);
      linear = linear && growth <= 2.1;
    }
  }
  std::printf("%s\n", linear ? "linear: every growth ratio is at most 2.1" : "NOT LINEAR: a growth ratio is above 2.1");
  return linear ? 0 : 1;
}
