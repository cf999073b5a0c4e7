#include "job/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string_view>

#include "job/disk_space.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/unique_fd.h"

namespace {

// The longest name a file may have in the folder, as its file system says.
long LongestName(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? longest : NAME_MAX;
}

// The new output's name while it is written: "<target>.XXXXXX.part".
constexpr std::string_view kLongestOutputSuffix = ".XXXXXX.part";

}  // namespace

Status Preflight::CheckRequest() const {
  const std::string& source = request_.source;
  const std::string& target = request_.target;
  if (source.find('.') == std::string::npos) return Report{.code = ReportCode::kSourceNameWithoutDot};
  // Opened without waiting, so that a FIFO given for a file is refused rather than waited on.
  const UniqueFd probe(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!probe.Valid()) {
    // A file that is there but can't be read is told apart from one that is missing.
    const int error = errno;
    struct stat status;
    if (error != ENOENT && lstat(source.c_str(), &status) == 0) {
      return Report{.code = ReportCode::kSourceUnreadable, .path = source, .error = error};
    }
    return Report{.code = ReportCode::kSourceMissing};
  }
  struct stat status;
  if (fstat(probe.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return Report{.code = ReportCode::kSourceNotAFile, .path = source};
  // The longest paths the job makes must still be paths the system can open...
  const std::string longestOutput = target + std::string(kLongestOutputSuffix);
  for (const std::string& path : {ReducedVideoPath(source), longestOutput, ToolPath(request_.toolsFolder, kVideoToolName)}) {
    if (path.size() >= PATH_MAX) return Report{.code = ReportCode::kPathTooLong, .path = path, .limit = PATH_MAX - 1};
  }
  // ...and each name must fit its folder's file system.
  for (const std::string& path : {ReducedVideoPath(source), SoundPath(source), longestOutput}) {
    const std::string folder = FolderOf(path);
    const long longest = LongestName(folder);
    if (static_cast<long>(NameOf(path).size()) > longest) {
      return Report{.code = ReportCode::kNameTooLong, .path = folder, .name = NameOf(path), .limit = static_cast<std::uint64_t>(longest)};
    }
  }
  if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return Report{.code = ReportCode::kTargetNotCreated, .path = target, .error = EISDIR};
  }
  // The target's folder is the job's work folder, which must be there before anything is claimed.
  if (stat(request_.WorkFolder().c_str(), &status) != 0) return Report{.code = ReportCode::kTargetNotCreated, .path = target, .error = errno};
  if (!S_ISDIR(status.st_mode)) return Report{.code = ReportCode::kTargetNotCreated, .path = target, .error = ENOTDIR};
  return {};
}

Status Preflight::Claim(std::vector<Report>& notices) {
  if (Status locked = files_.LockWorkFolder(); !locked.Ok()) return locked;
  const Recovery recovery = files_.ClearInterruptedJobs();
  if (recovery.Cleared()) {
    notices.push_back({.code = ReportCode::kInterruptedJobCleared, .names = recovery.cleared, .count = recovery.frameFilesCleared});
  }
  if (!recovery.untrusted.empty()) notices.push_back({.code = ReportCode::kRecordsUntrusted, .names = recovery.untrusted});
  if (!recovery.ignored.empty()) notices.push_back({.code = ReportCode::kRecordLinesIgnored, .names = recovery.ignored});
  const std::vector<std::string> intermediates = {ReducedVideoPath(request_.source), SoundPath(request_.source)};
  if (Status free = files_.CheckNothingInTheWay(intermediates); !free.Ok()) return free;
  for (const std::string& path : intermediates) {
    if (Status claimed = files_.ClaimIntermediate(path); !claimed.Ok()) return claimed;
  }
  return files_.CreateOutput(request_.target);
}

Status Preflight::CheckSpace(unsigned framesWithBitmaps) {
  const std::optional<double> seconds = FilmSeconds(tools_, request_.source);
  if (!seconds) return {};
  return SpaceShortfall(SpaceNeededFor(*seconds, framesWithBitmaps), FolderOf(request_.source), request_.WorkFolder());
}
