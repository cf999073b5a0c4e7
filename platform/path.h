#pragma once

// The separator between a folder and the name inside it, wherever a path is put together or taken
// apart, and the two parts of a path.

#include <string>
#include <string_view>

inline constexpr char kPathSeparator = '/';

// The folder a path names a file in: "." for a bare name, "/" for a name at the root.
inline std::string FolderOf(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  if (separator == std::string_view::npos) return ".";
  return separator == 0 ? std::string(1, kPathSeparator) : std::string(path.substr(0, separator));
}

// The name after the path's last separator.
inline std::string NameOf(std::string_view path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}
