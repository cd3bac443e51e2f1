/*
 * Checks for, writes and reads short text files, trimming final line ends on read so that values
 * compare as plain strings.
 */
#include "cgroup_files.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace bench {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  // Flushing first means a write the kernel refuses shows up in the stream's state here, not only
  // later when the file closes.
  return static_cast<bool>(file);
}

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  std::string read = text.str();
  while (!read.empty() && read.back() == '\n') read.pop_back();
  return read;
}

}  // namespace bench
