/*
 * Creates a uniquely named test directory with mkdtemp and removes it recursively on destruction,
 * with helpers to write, read and test for files. The destructor restores directory permissions
 * first, so tests may lock directories without leaving them behind.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace nft::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/nft_test.XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern becomes the created path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so that everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string file = path(name);
  // Parents are created, so `name` may hold subdirectories.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot write " + file);
  return file;
}

std::string readFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  // A missing or unreadable file yields an empty string.
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

bool fileExists(const std::string& path) {
  struct stat status{};
  // lstat is used, so a dangling symlink still counts as existing.
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace nft::testing
