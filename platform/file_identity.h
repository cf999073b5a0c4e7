#pragma once

// Which file a directory entry stands for, told apart from a file that takes its name later: the
// device, the inode and, where the file system keeps it, the moment the file was made (a freed inode
// number is soon given to the next new file). Read without following a link.

#include <sys/types.h>

#include <cstdint>
#include <optional>

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Nanoseconds since the epoch at which the file was made; 0 where the file system doesn't say.
  std::int64_t bornNanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
  // The same file, where one side may not know when it was made.
  bool SameFileAs(const FileIdentity& other) const {
    return device == other.device && inode == other.inode &&
           (bornNanoseconds == 0 || other.bornNanoseconds == 0 || bornNanoseconds == other.bornNanoseconds);
  }
};

// What the checks before a removal need to know of an entry.
struct EntryFacts {
  FileIdentity identity;
  mode_t mode = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  // When the file was made, or where the file system doesn't say, when it last changed; nanoseconds
  // since the epoch.
  std::int64_t madeNanoseconds = 0;
  // When its contents last changed.
  std::int64_t modifiedNanoseconds = 0;

  bool IsRegular() const;
  bool IsFolder() const;
  // A regular file of this process's user with no other name: one whose removal takes nothing of
  // anyone else's.
  bool IsOwnSingleFile() const;
};

// The entry `name` in the open folder `folder` (a path relative to the current directory with
// AT_FDCWD), a link taken as itself; nothing when it can't be read, errno set.
std::optional<EntryFacts> EntryFactsAt(int folder, const char* name);
// The file open as `fd`.
std::optional<EntryFacts> EntryFactsOf(int fd);
