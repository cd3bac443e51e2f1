// A whole run of the extractor on a random original image and a random
// block directory of six small files, in a temporary directory.
//
// Input: a flags byte (bit i set: block i is named as encrypted), then seven
// pieces (the original, then blocks 0 to 5), each a little-endian 16-bit
// length and that many bytes.

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "nft_extractor.h"

namespace {

namespace fs = std::filesystem;

// One scratch directory for the whole fuzzing session, removed when it ends.
fs::path gWorkDir;

void removeWorkDir() {
  std::error_code ignored;
  fs::remove_all(gWorkDir, ignored);
}

const fs::path& workDir() {
  if (gWorkDir.empty()) {
    std::string pattern = (fs::temp_directory_path() / "nft_fuzz_run.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    gWorkDir = pattern;
    std::atexit(removeWorkDir);
  }
  return gWorkDir;
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const std::uint8_t flags = size > 0 ? data[at++] : 0;
  std::vector<std::string> pieces;
  for (int i = 0; i < 7; ++i) {
    std::size_t length = 0;
    if (at + 2 <= size) length = data[at] | (data[at + 1] << 8), at += 2;
    length = std::min(length, size - at);
    pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }

  const fs::path dir = workDir();
  fs::remove_all(dir / "blocks");
  fs::remove_all(dir / "out");
  fs::create_directories(dir / "blocks");
  writeFile(dir / "original.jpg", pieces[0]);
  for (int i = 0; i < 6; ++i) {
    const bool encrypted = (flags >> i) & 1;
    writeFile(dir / "blocks" / ("block_" + std::to_string(i) + (encrypted ? "_encrypted.bin" : "_genesis.jpg")),
              pieces[1 + i]);
  }

  static const int devNull = ::open("/dev/null", O_WRONLY);
  const std::vector<std::string> args = {"nft_extractor", "-o", dir / "original.jpg", "-b", dir / "blocks",
                                         "-e", dir / "out"};
  const int status = nft::runNftExtractor(args, nft::Console(devNull, devNull));
  if (status != 0 && status != 1) std::abort();
  if (status == 0) {
    // A complete run wrote six images and nothing else.
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out")) written += entry.is_regular_file() ? 1 : 0;
    if (written != 6) std::abort();
  }
  return 0;
}
