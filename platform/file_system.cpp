#include "platform/file_system.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/unique_fd.h"

namespace {

bool IsReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

// Works on descriptors relative to the parent, so a folder renamed or swapped for a link meanwhile
// can't lead the removal outside the tree it was given.
void DeleteContents(UniqueFd folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> owner(fdopendir(folder.Get()), closedir);
  DIR* listing = owner.get();
  if (listing == nullptr) return;
  folder.Release();  // the listing closes it
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    struct stat status;
    if (fstatat(dirfd(listing), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      UniqueFd child(openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.Valid()) continue;
      DeleteContents(std::move(child));
      unlinkat(dirfd(listing), name, AT_REMOVEDIR);
    } else if (!IsReadOnly(status) || S_ISLNK(status.st_mode)) {
      unlinkat(dirfd(listing), name, 0);
    }
  }
}

}  // namespace

void DeleteTree(const char* folder) {
  struct stat status;
  if (lstat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) return;
  UniqueFd descriptor(open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor.Valid()) return;
  DeleteContents(std::move(descriptor));
  rmdir(folder);
}
