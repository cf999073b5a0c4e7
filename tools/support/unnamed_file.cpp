#include "support/unnamed_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tools {

std::optional<UnnamedFile> MakeUnnamedFile(const std::string& folder) {
  UniqueFd descriptor(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // vfat, exfat and some network file systems make no unnamed files; a name gone at once is the
  // nearest they have.
  if (!descriptor.Valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = folder + "/." + program_invocation_short_name + "-XXXXXX";
    descriptor.Reset(mkostemp(name.data(), O_CLOEXEC));
    if (descriptor.Valid() && unlink(name.c_str()) != 0) return std::nullopt;
  }
  if (!descriptor.Valid()) return std::nullopt;
  std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(descriptor.Get());
  return UnnamedFile{std::move(descriptor), std::move(path)};
}

}  // namespace tools
