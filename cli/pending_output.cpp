#include "cli/pending_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/random_name.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPendingMark = ".part";

// The folder the user named, without the separator that may follow its name.
std::string FolderName(const std::string& finalPath) {
  fs::path path = fs::path(finalPath).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path.string();
}

// "films/preview.mp4" -> "films/preview.Ab12Cd.part.mp4".
std::string PendingName(const fs::path& finalPath) {
  fs::path pending = finalPath;
  pending.replace_filename(finalPath.stem().string() + "." + RandomLetters() + std::string(kPendingMark) +
                           finalPath.extension().string());
  return pending.string();
}

// Whether PendingName gives `finalPath` names like `name`.
bool IsPendingNameOf(std::string_view name, const fs::path& finalPath) {
  const std::string start = finalPath.stem().string() + ".";
  const std::string end = std::string(kPendingMark) + finalPath.extension().string();
  return name.size() > start.size() + end.size() && name.starts_with(start) && name.ends_with(end) &&
         IsRandomLetters(name.substr(start.size(), name.size() - start.size() - end.size()));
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

CliStatus NotPlaced(const std::string& path, int error) {
  return CliStatus::Failure("can't put " + path + " in place: " +
                         (error == EEXIST || error == ENOTEMPTY ? std::string("something appeared there meanwhile")
                                                                 : std::strerror(error)));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `path` only while it is the file or folder open at `descriptor`.
void RemoveIfStill(const std::string& path, int descriptor) {
  struct stat held;
  struct stat named;
  if (fstat(descriptor, &held) != 0 || lstat(path.c_str(), &named) != 0 || !SameFile(held, named)) return;
  if (S_ISDIR(named.st_mode)) {
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The names in the folder open at `folder`.
std::vector<std::string> NamesIn(int folder) {
  std::vector<std::string> names;
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* listing = copy < 0 ? nullptr : fdopendir(copy);
  if (listing == nullptr) {
    if (copy >= 0) close(copy);
    return names;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(listing);
  return names;
}

// Why `entry` may not be what a decode made of this kind, or nothing when it may.
std::string NotMadeByADecode(const struct stat& entry, bool folder) {
  if (S_ISLNK(entry.st_mode)) return "a symbolic link";
  if (folder && !S_ISDIR(entry.st_mode)) return "not a folder";
  if (!folder && !S_ISREG(entry.st_mode)) return "not a regular file";
  if (entry.st_uid != geteuid()) return "another user's";
  if (!folder && entry.st_nlink != 1) return "a file with other names too";
  return {};
}

// Why the folder open at `folder` may not hold only frames of a decode, or nothing when it does;
// `frames` then holds their names.
std::string NotOnlyFrames(int folder, const std::function<bool(std::string_view)>& isOwnName,
                          std::vector<std::string>& frames) {
  frames = NamesIn(folder);
  for (const std::string& name : frames) {
    if (!isOwnName(name)) return "it holds " + name + ", which decode does not make";
    struct stat frame;
    if (fstatat(folder, name.c_str(), &frame, AT_SYMLINK_NOFOLLOW) != 0) return "it changes meanwhile";
    if (const std::string why = NotMadeByADecode(frame, false); !why.empty()) return "it holds " + name + ", " + why;
  }
  return {};
}

// Clears `name` of the output's folder open at `folder` when it is sure to be a leftover, and tells
// in `leftovers` what became of it. What a running decode holds, or what has gone meanwhile, is no
// leftover. `isOwnName` is set for a folder of frames, and takes the names of the frames.
void ClearLeftover(int folder, const std::string& name, const std::string& path,
                   const std::function<bool(std::string_view)>* isOwnName, Leftovers& leftovers) {
  const bool isFolder = isOwnName != nullptr;
  struct stat entry;
  if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (const std::string why = NotMadeByADecode(entry, isFolder); !why.empty()) {
    leftovers.leftAlone.push_back({path, "it is " + why});
    return;
  }
  // Never blocking: a FIFO put there meanwhile opens at once, and is then not the file seen above.
  const UniqueFd held(
      openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0)));
  if (!held.Valid()) {
    if (errno != ENOENT) leftovers.leftAlone.push_back({path, std::string("it can't be opened: ") + std::strerror(errno)});
    return;
  }
  struct stat opened;
  if (fstat(held.Get(), &opened) != 0 || !SameFile(entry, opened)) return;
  if (flock(held.Get(), LOCK_EX | LOCK_NB) != 0) return;  // a running decode's
  if (isFolder) {
    std::vector<std::string> frames;
    if (const std::string why = NotOnlyFrames(held.Get(), *isOwnName, frames); !why.empty()) {
      leftovers.leftAlone.push_back({path, why});
      return;
    }
    for (const std::string& frame : frames) unlinkat(held.Get(), frame.c_str(), 0);
  }
  if (unlinkat(folder, name.c_str(), isFolder ? AT_REMOVEDIR : 0) != 0) {
    leftovers.leftAlone.push_back({path, std::string("it can't be removed: ") + std::strerror(errno)});
    return;
  }
  leftovers.cleared.push_back(path);
}

Leftovers ClearLeftoversOf(const fs::path& finalPath, const std::function<bool(std::string_view)>* isOwnName) {
  Leftovers leftovers;
  // A folder that can't be opened holds nothing to clear, or takes no output anyway.
  const UniqueFd folder(
      open(finalPath.has_parent_path() ? finalPath.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return leftovers;
  for (const std::string& name : NamesIn(folder.Get())) {
    if (!IsPendingNameOf(name, finalPath)) continue;
    ClearLeftover(folder.Get(), name, fs::path(finalPath).replace_filename(name).string(), isOwnName, leftovers);
  }
  return leftovers;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)), path_(PendingName(finalPath_)) {}

PendingFile::~PendingFile() {
  if (file_.Valid() && !kept_) RemoveIfStill(placed_ ? finalPath_ : path_, file_.Get());
}

Leftovers PendingFile::ClearLeftovers(const std::string& finalPath) { return ClearLeftoversOf(finalPath, nullptr); }

CliStatus PendingFile::Create() {
  file_.Reset(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!file_.Valid()) return CliStatus::Failure("can't create " + path_ + ": " + std::strerror(errno));
  flock(file_.Get(), LOCK_EX | LOCK_NB);  // new, so nobody else holds it
  return {};
}

CliStatus PendingFile::PutInPlace() {
  if (const int error = MoveWithoutReplacing(path_, finalPath_); error != 0) return NotPlaced(finalPath_, error);
  placed_ = true;
  return {};
}

PendingFolder::PendingFolder(std::string finalPath)
    : finalPath_(FolderName(finalPath)), path_(PendingName(finalPath_)) {}

PendingFolder::~PendingFolder() {
  if (!folder_.Valid() || kept_) return;
  for (const std::string& frame : moved_) unlink(frame.c_str());
  for (const std::string& name : names_) unlinkat(folder_.Get(), name.c_str(), 0);
  RemoveIfStill(placed_ ? finalPath_ : path_, folder_.Get());
}

Leftovers PendingFolder::ClearLeftovers(const std::string& finalPath,
                                        const std::function<bool(std::string_view)>& isOwnName) {
  return ClearLeftoversOf(FolderName(finalPath), &isOwnName);
}

CliStatus PendingFolder::Create() {
  if (mkdir(path_.c_str(), 0777) != 0) return CliStatus::Failure("can't create " + path_ + ": " + std::strerror(errno));
  folder_.Reset(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder_.Valid()) {
    const int error = errno;
    rmdir(path_.c_str());
    return CliStatus::Failure("can't open " + path_ + ": " + std::strerror(error));
  }
  flock(folder_.Get(), LOCK_EX | LOCK_NB);  // new, so nobody else holds it
  return {};
}

CliStatus PendingFolder::PutInPlace() {
  // A folder that is not there yet becomes the whole new folder at once.
  if (MoveWithoutReplacing(path_, finalPath_) == 0) {
    placed_ = true;
    return {};
  }
  if (mkdir(finalPath_.c_str(), 0777) != 0 && errno != EEXIST) return NotPlaced(finalPath_, errno);
  for (const std::string& name : names_) {
    const std::string to = finalPath_ + "/" + name;
    if (const int error = MoveWithoutReplacing(path_ + "/" + name, to); error != 0) return NotPlaced(to, error);
    moved_.push_back(to);
  }
  // Emptied: the frames are in the user's folder now.
  rmdir(path_.c_str());
  return {};
}
