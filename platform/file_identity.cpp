/*
 * Gathers, with one statx call that reads a link as itself, an entry's identity, type, owner, link
 * count and times, either by name within an open folder or from an open descriptor.
 */
#include "platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::int64_t Nanoseconds(const statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::optional<EntryFacts> Facts(int folder, const char* name, int flags) {
  struct statx status;
  if (statx(folder, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
            STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    return std::nullopt;
  }
  EntryFacts facts;
  // Where the file system gives no birth time, the identity keeps 0, which SameFileAs counts as
  // unknown, and the made time falls back to the last status change.
  const bool born = (status.stx_mask & STATX_BTIME) != 0;
  facts.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                    born ? Nanoseconds(status.stx_btime) : 0};
  facts.mode = status.stx_mode;
  facts.owner = status.stx_uid;
  facts.links = status.stx_nlink;
  facts.madeNanoseconds = born ? Nanoseconds(status.stx_btime) : Nanoseconds(status.stx_ctime);
  facts.modifiedNanoseconds = Nanoseconds(status.stx_mtime);
  return facts;
}

}  // namespace

bool EntryFacts::IsRegular() const { return S_ISREG(mode); }

bool EntryFacts::IsFolder() const { return S_ISDIR(mode); }

bool EntryFacts::IsOwnSingleFile() const { return IsRegular() && owner == geteuid() && links == 1; }

std::optional<EntryFacts> EntryFactsAt(int folder, const char* name) { return Facts(folder, name, 0); }

// An empty name with AT_EMPTY_PATH makes statx describe the descriptor itself.
std::optional<EntryFacts> EntryFactsOf(int fd) { return Facts(fd, "", AT_EMPTY_PATH); }
