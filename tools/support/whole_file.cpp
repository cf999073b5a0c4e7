#include "support/whole_file.h"

#include "platform/path.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

namespace {

std::string Failure(const std::string& path) { return "cannot write " + path + ": " + std::strerror(errno); }

// Links the unnamed file `fd` in as `path`. The old file goes first, since a link never replaces one;
// a run killed in between leaves no file at all under the name, never an old one.
bool LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (;;) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST || (unlink(path.c_str()) != 0 && errno != ENOENT)) return false;
  }
}

bool WriteThroughTemporaryName(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  // Named after the program, so that one left by a killed run tells where it came from.
  std::string temporary = FolderOf(path) + "/" + program_invocation_short_name + "-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Failure(path);
    return false;
  }
  // mkostemp makes the file private; the others' permissions follow the umask as for any new file.
  const mode_t umaskBits = umask(0);
  umask(umaskBits);
  bool written = fchmod(fd, 0666 & ~umaskBits) == 0 && WriteAll(fd, bytes);
  written = close(fd) == 0 && written;
  if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  error = Failure(path);
  unlink(temporary.c_str());
  return false;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  const UniqueFd unnamed(open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (!unnamed.Valid()) return WriteThroughTemporaryName(path, bytes, error);
  const bool written = WriteAll(unnamed.Get(), bytes) && LinkUnnamed(unnamed.Get(), path);
  if (!written) error = Failure(path);
  return written;
}

}  // namespace tools
