#pragma once

// Writing a file that appears under its name only complete: a reader never finds half of it, and a
// run that fails or is killed midway leaves nothing under the name.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Writes all of `bytes` to `fd`, through short writes and interruptions; false, with errno set, when
// it cannot.
bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes);

// Writes `bytes` as `path`, replacing any file there. They go first into a file without a name in
// the same folder, which is linked in under `path` once whole; where the file system has no unnamed
// files, into a temporary name beside it that is then renamed. False, with `error` saying why, when
// the file cannot be written; nothing of this run is left then.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace tools
