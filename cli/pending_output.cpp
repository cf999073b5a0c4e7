#include "cli/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/random_name.h"

namespace {

namespace fs = std::filesystem;

// "films/preview.mp4" -> "films/preview.Ab12Cd.part.mp4".
std::string PendingName(const std::string& finalPath) {
  const fs::path path(finalPath);
  fs::path pending = path;
  pending.replace_filename(path.stem().string() + "." + RandomLetters() + ".part" + path.extension().string());
  return pending.string();
}

// Moves without replacing: a file system that can't rename that way gets a link, which fails just
// the same when something is there.
int MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

Status NotPlaced(const std::string& path, int error) {
  return Status::Failure("can't put " + path + " in place: " +
                         (error == EEXIST || error == ENOTEMPTY ? std::string("something appeared there meanwhile")
                                                                 : std::strerror(error)));
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)), path_(PendingName(finalPath_)) {}

PendingFile::~PendingFile() {
  if (!placed_) unlink(path_.c_str());
}

Status PendingFile::PutInPlace() {
  if (const int error = MoveWithoutReplacing(path_, finalPath_); error != 0) return NotPlaced(finalPath_, error);
  placed_ = true;
  return {};
}

PendingFolder::PendingFolder(std::string finalPath)
    : finalPath_(std::move(finalPath)), path_(PendingName(fs::path(finalPath_).lexically_normal().string())) {}

PendingFolder::~PendingFolder() {
  if (!created_ || placed_) return;
  for (const std::string& name : names_) unlink((path_ + "/" + name).c_str());
  rmdir(path_.c_str());
}

Status PendingFolder::Create() {
  if (mkdir(path_.c_str(), 0777) != 0) return Status::Failure("can't create " + path_ + ": " + std::strerror(errno));
  created_ = true;
  return {};
}

Status PendingFolder::PutInPlace() {
  // A folder that is not there yet becomes the whole new folder at once.
  if (MoveWithoutReplacing(path_, finalPath_) == 0) {
    placed_ = true;
    return {};
  }
  if (mkdir(finalPath_.c_str(), 0777) != 0 && errno != EEXIST) return NotPlaced(finalPath_, errno);
  std::vector<std::string> moved;
  for (const std::string& name : names_) {
    const std::string to = finalPath_ + "/" + name;
    if (const int error = MoveWithoutReplacing(path_ + "/" + name, to); error != 0) {
      // All or nothing: what went over already comes back out.
      for (const std::string& done : moved) unlink(done.c_str());
      return NotPlaced(to, error);
    }
    moved.push_back(to);
  }
  rmdir(path_.c_str());
  placed_ = true;
  return {};
}
