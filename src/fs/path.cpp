/*
 * Rewrites path text lexically, with no file system access: cleanPath folds separators, "." and
 * "..", joinPath cleans a joined pair, and splitPath cuts at the last separator.
 */
#include "fs/path.h"

#include <vector>

namespace nft {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';

  std::vector<std::string_view> elements;
  std::size_t leadingParents = 0;  // ".." that a relative path cannot cancel
  std::size_t start = 0;
  // The "<=" also takes the text after the last separator; a trailing "/" yields an empty element
  // that is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;

    if (element.empty() || element == ".") continue;
    if (element != "..") {
      elements.push_back(element);
    } else if (elements.size() > leadingParents) {
      elements.pop_back();
    } else if (!rooted) {
      elements.push_back(element);
      ++leadingParents;
    }
  }

  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += elements[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

SplitPath splitPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  // A slash at index 0 keeps "/" as the directory: "/a" gives "/" and "a", while "a/b/" gives
  // "a/b" and an empty name.
  return {std::string(path.substr(0, slash == 0 ? 1 : slash)), std::string(path.substr(slash + 1))};
}

}  // namespace nft
