#pragma once

// A file of a tool's own that nobody else sees and that nothing can leave behind: it goes with its
// last descriptor, however the tool ends.

#include "platform/unique_fd.h"

#include <optional>
#include <string>

namespace tools {

struct UnnamedFile {
  UniqueFd descriptor;
  // The name by which another program (ffmpeg) opens it afresh while this one holds it:
  // "/proc/<this process>/fd/<descriptor>".
  std::string path;
};

// A new, empty file on the file system of `folder`, open for reading and writing: one made without a
// name where the file system makes such files, else one whose name is removed as soon as it is
// made. Nothing, with errno set, when it cannot be made.
std::optional<UnnamedFile> MakeUnnamedFile(const std::string& folder);

}  // namespace tools
