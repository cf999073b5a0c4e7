/*
 * Opens a file read-only without blocking, by path or by name in an open folder without following
 * a link, keeps the open's errno, then reports the size and reads bytes at given offsets.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

ReadOnlyFile::ReadOnlyFile(const std::string& path)
    : descriptor_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)),
      openError_(descriptor_.Valid() ? 0 : errno) {}

ReadOnlyFile::ReadOnlyFile(int folder, const std::string& name)
    : descriptor_(openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)),
      openError_(descriptor_.Valid() ? 0 : errno) {}

std::optional<std::uint64_t> ReadOnlyFile::Size() const {
  struct stat status {};
  if (!descriptor_.Valid()) {
    // A failed open hands back its own errno, since errno may have changed since the constructor
    // ran.
    errno = openError_;
    return std::nullopt;
  }
  if (fstat(descriptor_.Get(), &status) != 0) return std::nullopt;
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

bool ReadOnlyFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = pread(descriptor_.Get(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before the span filled; errno is then left as it was.
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}
