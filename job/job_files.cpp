#include "job/job_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "job/job_messages.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/random_name.h"

namespace {

// The record of the running job, in its work folder.
constexpr char kRecordName[] = ".frameloom-job";
constexpr std::string_view kRecordHeading = "frameloom-job 1";
// What a record's lines claim: a file with its device and inode numbers, or a fact of the frame dump.
constexpr std::string_view kIntermediate = "intermediate";
constexpr std::string_view kOutput = "output";
constexpr std::string_view kFrames = "frames";
constexpr std::string_view kTempMade = "temp-made";
// No job writes more than a few lines; a larger record is no job's.
constexpr std::size_t kLargestRecord = 64 * 1024;

constexpr std::size_t kFrameNumberDigits = 8;
// The new output is "<target>.<6 letters>.part" until it is complete.
constexpr std::string_view kOutputSuffix = ".part";
constexpr int kOutputNameAttempts = 100;

const char* const kFrameSuffixes[] = {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix};

// The frame number of a name "%08d<suffix>", or nothing for any other name.
std::optional<int> FrameNumberOf(std::string_view name, std::string_view suffix) {
  if (name.size() != kFrameNumberDigits + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  int number = 0;
  for (std::size_t i = 0; i < kFrameNumberDigits; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

bool IsFrameFileName(std::string_view name) {
  return std::any_of(std::begin(kFrameSuffixes), std::end(kFrameSuffixes),
                     [&](const char* suffix) { return FrameNumberOf(name, suffix).has_value(); });
}

template <typename Visit>
void ForEachName(const std::string& folder, Visit visit) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    visit(it->path().filename().string());
  }
}

// Removes every regular file in the folder whose name is a frame file's; how many went.
std::size_t RemoveFrameFiles(const std::string& folder) {
  std::size_t removed = 0;
  ForEachName(folder, [&](const std::string& name) {
    const std::string path = folder + kPathSeparator + name;
    struct stat status;
    if (IsFrameFileName(name) && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        unlink(path.c_str()) == 0) {
      ++removed;
    }
  });
  return removed;
}

UniqueFd CreateNewFile(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The whole lines of a record; a line that a crash cut short has no line end and is left out.
std::vector<std::string> RecordLines(int fd) {
  std::string text(kLargestRecord, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = read(fd, text.data() + size, text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
    if (size == text.size()) return {};
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) < size; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// "<kind> <device> <inode> <path>" as a claim, or nothing for any other line.
std::optional<std::pair<std::string, struct stat>> ParseFileClaim(const std::string& line, std::string_view kind) {
  if (!line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') return std::nullopt;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  int pathStart = 0;
  if (std::sscanf(line.c_str() + kind.size(), " %llu %llu %n", &device, &inode, &pathStart) < 2 || pathStart == 0) {
    return std::nullopt;
  }
  struct stat identity {};
  identity.st_dev = static_cast<dev_t>(device);
  identity.st_ino = static_cast<ino_t>(inode);
  return std::pair{line.substr(kind.size() + static_cast<std::size_t>(pathStart)), identity};
}

}  // namespace

JobFiles::JobFiles(std::string workFolder) : workFolder_(std::move(workFolder)) {}

JobFiles::~JobFiles() = default;

std::string JobFiles::TempFolder() const { return workFolder_ + kPathSeparator + kFrameFolderName; }

Status JobFiles::LockWorkFolder() {
  UniqueFd folder(open(workFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return Status::Failure(WorkFolderUnreadableMessage(workFolder_, errno), errno);
  // An advisory lock that every conversion takes, in this process or another; the kernel drops it
  // with the descriptor, also when the process dies.
  if (flock(folder.Get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    return Status::Failure(error == EWOULDBLOCK ? WorkFolderBusyMessage(workFolder_)
                                                : WorkFolderUnreadableMessage(workFolder_, error),
                           error);
  }
  lock_ = std::move(folder);
  return {};
}

InterruptedJob JobFiles::ClearInterruptedJob() {
  InterruptedJob cleared;
  const std::string recordPath = workFolder_ + kPathSeparator + kRecordName;
  const UniqueFd record(open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (!record.Valid() || fstat(record.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return cleared;
  const std::vector<std::string> lines = RecordLines(record.Get());
  if (lines.empty() || lines.front() != kRecordHeading) return cleared;
  cleared.found = true;
  bool frames = false;
  bool tempMade = false;
  for (const std::string& line : lines) {
    frames = frames || line == kFrames;
    tempMade = tempMade || line == kTempMade;
    for (const std::string_view kind : {kIntermediate, kOutput}) {
      const auto claim = ParseFileClaim(line, kind);
      if (!claim) continue;
      // Only the very file the job made: a file of the user's put under the name since is kept.
      struct stat now;
      if (lstat(claim->first.c_str(), &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == claim->second.st_dev &&
          now.st_ino == claim->second.st_ino && unlink(claim->first.c_str()) == 0) {
        cleared.files.push_back(claim->first);
      }
    }
  }
  if (frames) cleared.frameFiles = RemoveFrameFiles(TempFolder());
  if (tempMade) rmdir(TempFolder().c_str());
  unlink(recordPath.c_str());
  return cleared;
}

Status JobFiles::CheckNothingInTheWay(const std::vector<std::string>& intermediates) const {
  std::string refusal;
  for (const std::string& path : intermediates) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) refusal += IntermediateTakenMessage(path);
  }
  const std::string temp = TempFolder();
  struct stat status;
  if (lstat(temp.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) {
      refusal += TempNotAFolderMessage(temp);
    } else {
      bool framesLeft = false;
      ForEachName(temp, [&](const std::string& name) { framesLeft = framesLeft || IsFrameFileName(name); });
      if (framesLeft) refusal += FrameFilesLeftMessage(temp);
    }
  }
  return refusal.empty() ? Status() : Status::Failure(refusal, EEXIST);
}

Status JobFiles::Record(const Claim& claim) {
  if (!record_.Valid()) {
    const std::string recordPath = workFolder_ + kPathSeparator + kRecordName;
    UniqueFd record(open(recordPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!record.Valid() || !WriteAll(record.Get(), std::string(kRecordHeading) + "\n")) {
      return Status::Failure(RecordNotWrittenMessage(recordPath, errno), errno);
    }
    record_ = std::move(record);
  }
  std::string line = claim.kind;
  if (!claim.path.empty()) {
    line += " " + std::to_string(claim.device) + " " + std::to_string(claim.inode) + " " + claim.path;
  }
  // One write per line and on disk before the job goes on, so that a crash never leaves a claim
  // made but unrecorded for long, nor a line half written that parses.
  if (!WriteAll(record_.Get(), line + "\n") || fdatasync(record_.Get()) != 0) {
    return Status::Failure(RecordNotWrittenMessage(workFolder_ + kPathSeparator + kRecordName, errno), errno);
  }
  claims_.push_back(claim);
  return {};
}

Status JobFiles::ClaimIntermediate(const std::string& path) {
  const UniqueFd created = CreateNewFile(path);
  struct stat status;
  if (!created.Valid() || fstat(created.Get(), &status) != 0) {
    const int error = errno;
    return Status::Failure(error == EEXIST ? IntermediateTakenMessage(path) : IntermediateNotCreatedMessage(path, error),
                           error);
  }
  if (Status recorded = Record({std::string(kIntermediate), path, status.st_dev, status.st_ino}); !recorded.Ok()) {
    unlink(path.c_str());
    return recorded;
  }
  return {};
}

Status JobFiles::CreateOutput(const std::string& target) {
  UniqueFd created;
  std::string output;
  for (int attempt = 0; !created.Valid() && attempt < kOutputNameAttempts; ++attempt) {
    output = target + "." + RandomLetters() + std::string(kOutputSuffix);
    created = CreateNewFile(output);
    if (!created.Valid() && errno != EEXIST) break;
  }
  struct stat status;
  if (!created.Valid() || fstat(created.Get(), &status) != 0) {
    return Status::Failure(TargetNotCreatedMessage(target, errno), errno);
  }
  if (Status recorded = Record({std::string(kOutput), output, status.st_dev, status.st_ino}); !recorded.Ok()) {
    unlink(output.c_str());
    return recorded;
  }
  target_ = target;
  outputPath_ = output;
  output_.reset(fdopen(created.Get(), "wb"));
  if (output_ == nullptr) return Status::Failure(TargetNotCreatedMessage(target, errno), errno);
  created.Release();  // the stream owns it now
  return {};
}

Status JobFiles::RecordFrameDump() {
  struct stat status;
  tempMade_ = lstat(TempFolder().c_str(), &status) != 0;
  frameDumpStarted_ = true;
  if (Status recorded = Record({std::string(kFrames), {}}); !recorded.Ok()) return recorded;
  return tempMade_ ? Record({std::string(kTempMade), {}}) : Status();
}

Status JobFiles::MoveOutputOverTarget(ReplacePolicy policy) {
  std::FILE* output = output_.release();
  // On disk for good before it takes the target's place, so that a crash leaves either the old
  // target or the whole new file there.
  bool written = std::fflush(output) == 0 && fsync(fileno(output)) == 0;
  int error = errno;
  if (std::fclose(output) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) return Status::Failure(OutputWriteFailedMessage(target_, error), error);

  int moved;
  if (policy == ReplacePolicy::kReplace) {
    moved = rename(outputPath_.c_str(), target_.c_str());
  } else {
    moved = renameat2(AT_FDCWD, outputPath_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
    // A file system that can't rename without replacing: a new link fails just the same when the
    // target exists.
    if (moved != 0 && errno == EINVAL) {
      moved = link(outputPath_.c_str(), target_.c_str());
      if (moved == 0) unlink(outputPath_.c_str());
    }
  }
  if (moved != 0) {
    error = errno;
    return Status::Failure(error == EEXIST ? TargetAppearedMessage(target_) : OutputNotMovedMessage(target_, error),
                           error);
  }
  outputPath_.clear();
  return {};
}

void JobFiles::Release() {
  output_.reset();
  if (!outputPath_.empty()) unlink(outputPath_.c_str());
  for (const Claim& claim : claims_) {
    if (claim.kind == kIntermediate) unlink(claim.path.c_str());
  }
  if (frameDumpStarted_) {
    // The job refused to start while "temp" held frame files, and held the folder against other
    // conversions since: every frame file there is the job's.
    RemoveFrameFiles(TempFolder());
    if (tempMade_) rmdir(TempFolder().c_str());
  }
  if (record_.Valid()) {
    unlink((workFolder_ + kPathSeparator + kRecordName).c_str());
    record_.Reset();
  }
  claims_.clear();
}

std::vector<int> FindFrameImages(const std::string& folder) {
  std::vector<int> numbers;
  ForEachName(folder, [&](const std::string& name) {
    if (auto number = FrameNumberOf(name, kFrameImageSuffix)) numbers.push_back(*number);
  });
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}
