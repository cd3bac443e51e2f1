#pragma once

#include <string>
#include <string_view>

namespace nft {

/// The shortest path naming the same file as `path`, by text alone:
/// repeated separators and "." elements go, ".." takes away the element
/// before it (leading ".." of a relative path stay, ".." at the root is
/// dropped), and a trailing separator goes. An empty result is ".".
std::string cleanPath(std::string_view path);

/// `dir` and `name` joined with "/" and cleaned; an empty `dir` gives the
/// cleaned `name` alone.
std::string joinPath(std::string_view dir, std::string_view name);

/// A path split at its last separator: the directory ("." when there is
/// none, "/" at the root) and the name after it, as given (it may be empty).
struct SplitPath {
  std::string dir;
  std::string name;
};
SplitPath splitPath(std::string_view path);

}  // namespace nft
