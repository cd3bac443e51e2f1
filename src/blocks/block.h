#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/md5.h"
#include "fs/file_contents.h"

namespace nft {

/// How many blocks a chain has: one clear, five encrypted.
inline constexpr std::size_t kBlockCount = 6;

/// One block file as loaded.
struct Block {
  std::int64_t Index = 0;   // the number in the file name; the sort key
  std::string Filename;     // the name inside the block directory
  FileContents Data;        // the whole content of the file
  Md5Digest MD5Hash{};      // the MD5 digest of Data
  std::string Description;  // left empty
  bool IsEncrypted = false; // the type word of the name contains "encrypted"
};

}  // namespace nft
