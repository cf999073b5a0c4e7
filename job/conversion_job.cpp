// The job's entry, and the checks and claims that come before any tool runs; the stages themselves
// are in pipeline.cpp.

#include "job/conversion_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>
#include <string_view>
#include <system_error>

#include "job/disk_space.h"
#include "job/job_messages.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/unique_fd.h"

namespace {

// The tools split their argument parts at blanks and group at double quotes, so a path holding a
// quote, a tab or a line end would reach them broken.
bool CanCarry(std::string_view path) { return path.find_first_of("\"\t\r\n") == std::string_view::npos; }

// The folder of an absolute path, and the name in it.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.rfind(kPathSeparator);
  return separator == 0 ? std::string(1, kPathSeparator) : path.substr(0, separator);
}
std::string NameOf(const std::string& path) { return path.substr(path.rfind(kPathSeparator) + 1); }

// The longest name a file may have in the folder, as its file system says.
long LongestName(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? longest : NAME_MAX;
}

// The new output's name while it is written: "<target>.XXXXXX.part".
constexpr std::string_view kLongestOutputSuffix = ".XXXXXX.part";

}  // namespace

ConversionJob::ConversionJob(JobRequest request, JobObserver& observer)
    : request_(std::move(request)), observer_(observer), files_(request_.workFolder), tools_(request_.workFolder) {}

void ConversionJob::Cancel() {
  // The flag goes up before the kill: a wait for a tool returns because of the kill, and the test
  // right after it must see the flag.
  cancelled_ = true;
  tools_.Cancel();
}

void ConversionJob::Abort(const std::string& failure) {
  {
    std::lock_guard lock(failureMutex_);
    if (!failure_.empty()) return;
    failure_ = failure;
  }
  tools_.Cancel();
}

std::string ConversionJob::Failure() const {
  std::lock_guard lock(failureMutex_);
  return failure_;
}

JobOutcome ConversionJob::Run() {
  if (Refused()) return JobOutcome::kFailed;
  // Held from here to the end, so that a second conversion is refused at every moment of this one.
  listener_ = std::make_unique<ProgressListener>(
      [this](std::uint64_t current, std::uint64_t total) {
        if (dumping_) files_.RecordFrameImagesUpTo(static_cast<int>(std::min<std::uint64_t>(current, INT_MAX)));
        observer_.OnProgress(current, total);
      },
      // A report that can never come must not hold the job.
      [this] { Abort(kListenerFailedMessage); });
  if (const ProgressListener::State state = listener_->state(); state != ProgressListener::State::kListening) {
    observer_.OnMessage(state == ProgressListener::State::kPortTaken ? kConversionRunningMessage : kThreadNotStartedMessage);
    return JobOutcome::kFailed;
  }
  Step step = Step::kFailed;
  try {
    step = Claimed() ? CheckSpace() : Step::kFailed;
    if (step == Step::kDone) step = RunPipeline();
  } catch (const std::bad_alloc&) {
    tools_.Cancel();
    step = Fail(kOutOfMemoryMessage);
  } catch (const std::system_error&) {
    // A thread that could not be started.
    tools_.Cancel();
    step = Fail(kThreadNotStartedMessage);
  }
  files_.Release();
  // Nothing of the job reports once it has ended.
  listener_.reset();
  switch (step) {
    case Step::kDone: return JobOutcome::kComplete;
    case Step::kCancelled: return JobOutcome::kCancelled;
    case Step::kSkipped: return JobOutcome::kSkipped;
    case Step::kFailed: break;
  }
  return JobOutcome::kFailed;
}

// The first check a job fails, told; nothing has been made by then.
bool ConversionJob::Refused() {
  const std::string& source = request_.source;
  const std::string& target = request_.target;
  const auto refuse = [this](const std::string& message) {
    observer_.OnMessage(message);
    return true;
  };
  if (source.find('.') == std::string::npos) return refuse(kSourceNameMessage);
  // Opened without waiting, so that a FIFO given for a file is refused rather than waited on.
  const UniqueFd probe(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!probe.Valid()) {
    // A file that is there but can't be read is told apart from one that is missing.
    const int error = errno;
    struct stat status;
    return refuse(error != ENOENT && lstat(source.c_str(), &status) == 0 ? SourceUnreadableMessage(source, error)
                                                                         : kSourceMissingMessage);
  }
  struct stat status;
  if (fstat(probe.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return refuse(SourceNotAFileMessage(source));
  for (const std::string& path : {source, target}) {
    if (!CanCarry(path)) return refuse(UnusablePathMessage(path));
  }
  // The longest paths the job makes must still be paths the system can open...
  const std::string longestOutput = target + std::string(kLongestOutputSuffix);
  for (const std::string& path : {ReducedVideoPath(source), longestOutput, ToolPath(request_.toolsFolder, kVideoToolName)}) {
    if (path.size() >= PATH_MAX) return refuse(PathTooLongMessage(path, PATH_MAX - 1));
  }
  // ...and each name must fit its folder's file system.
  for (const std::string& path : {ReducedVideoPath(source), SoundPath(source), longestOutput}) {
    const std::string folder = FolderOf(path);
    const long longest = LongestName(folder);
    if (static_cast<long>(NameOf(path).size()) > longest) return refuse(NameTooLongMessage(folder, NameOf(path), longest));
  }
  if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return refuse(TargetNotCreatedMessage(target, EISDIR));
  return false;
}

// Claims what the job will write, in the order that touches nothing of the user's before a refusal:
// the work folder, then the intermediates beside the source, then the new output.
bool ConversionJob::Claimed() {
  const auto refuse = [this](const Status& status) {
    observer_.OnMessage(status.Reason());
    return false;
  };
  if (Status locked = files_.LockWorkFolder(); !locked.Ok()) return refuse(locked);
  const Recovery recovery = files_.ClearInterruptedJobs();
  if (recovery.Cleared()) observer_.OnMessage(InterruptedJobClearedMessage(recovery));
  if (!recovery.untrusted.empty()) observer_.OnMessage(UntrustedRecordsMessage(recovery.untrusted));
  if (!recovery.ignored.empty()) observer_.OnMessage(IgnoredRecordLinesMessage(recovery.ignored));
  const std::vector<std::string> intermediates = {ReducedVideoPath(request_.source), SoundPath(request_.source)};
  if (Status free = files_.CheckNothingInTheWay(intermediates); !free.Ok()) return refuse(free);
  for (const std::string& path : intermediates) {
    if (Status claimed = files_.ClaimIntermediate(path); !claimed.Ok()) return refuse(claimed);
  }
  if (Status created = files_.CreateOutput(request_.target); !created.Ok()) return refuse(created);
  return true;
}

// Once the job has cleared what an interrupted one left and holds its names, whether the disks have
// room for its files at their largest; a film that states no length is left to the tools.
ConversionJob::Step ConversionJob::CheckSpace() {
  const std::optional<double> seconds = FilmSeconds(tools_, request_.source);
  if (const Step step = CancelPoint(); step != Step::kDone) return step;
  if (!seconds) return Step::kDone;
  const std::string shortfall =
      SpaceShortfall(SpaceNeededFor(*seconds, FramesAhead()), FolderOf(request_.source), request_.workFolder);
  return shortfall.empty() ? Step::kDone : Fail(shortfall);
}
