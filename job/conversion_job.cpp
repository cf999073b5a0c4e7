#include "job/conversion_job.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "codec/output_file.h"
#include "job/job_files.h"
#include "job/job_messages.h"
#include "job/job_state.h"
#include "job/pipeline.h"
#include "job/tool_commands.h"
#include "platform/message_box.h"
#include "platform/unique_fd.h"

namespace {

// The tools split their command lines at tabs and group at double quotes, and the job text is split
// at its tab, so a path holding one of these would reach them broken.
bool CanCarry(std::string_view path) { return path.find_first_of("\"\t\r\n") == std::string_view::npos; }

std::string LongestToolPath() { return ToolPath(kVideoToolName); }

// The first check a job fails, with its message shown; nothing has been created by then.
bool Refused(const std::string& target, const std::string& source) {
  if (source.find('.') == std::string::npos) {
    ShowMessageBox(kSourceNameMessage);
    return true;
  }
  const UniqueFile probe(std::fopen(source.c_str(), "rbe"));
  if (probe == nullptr) {
    // A file that is there but can't be read is told apart from one that is missing.
    const int error = errno;
    struct stat status;
    ShowMessageBox(error != ENOENT && lstat(source.c_str(), &status) == 0 ? SourceUnreadableMessage(source, error)
                                                                          : kSourceMissingMessage);
    return true;
  }
  for (const std::string& path : {source, target, LongestToolPath()}) {
    if (!CanCarry(path)) {
      ShowMessageBox(UnusablePathMessage(path));
      return true;
    }
  }
  // The longest names the job makes from its paths must still be paths the system can open.
  for (const std::string& path : {ReducedVideoPath(source), target + ".XXXXXX.part", LongestToolPath()}) {
    if (path.size() >= PATH_MAX) {
      ShowMessageBox(PathTooLongMessage(path, PATH_MAX - 1));
      return true;
    }
  }
  struct stat status;
  if (stat(target.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    ShowMessageBox(TargetNotCreatedMessage(target, EISDIR));
    return true;
  }
  return false;
}

// Claims what the job will write, in the order that touches nothing of the user's before a refusal:
// the work directory, then the intermediates beside the source, then the new output.
bool Claimed(const std::string& target, const std::string& source, const std::string& workDirectory) {
  if (!ClaimWorkDirectory()) {
    ShowMessageBox(errno == EWOULDBLOCK ? WorkFolderBusyMessage(workDirectory) : CurrentFolderUnreadableMessage(errno));
    return false;
  }
  if (HoldsFrameFiles(TempFolderOf(workDirectory))) {
    ShowMessageBox(FrameFilesLeftMessage(TempFolderOf(workDirectory)));
    return false;
  }
  for (const std::string& path : {ReducedVideoPath(source), SoundPath(source)}) {
    if (!ClaimIntermediate(path)) {
      ShowMessageBox(errno == EEXIST ? IntermediateTakenMessage(path) : TargetNotCreatedMessage(path, errno));
      return false;
    }
  }
  std::FILE* output = CreateJobOutput(target);
  if (output == nullptr) {
    ShowMessageBox(TargetNotCreatedMessage(target, errno));
    return false;
  }
  g_outputFile = output;
  return true;
}

JobOutcome Convert(const std::string& target, const std::string& source) {
  std::error_code error;
  const std::string workDirectory = std::filesystem::current_path(error).string();
  // The record is this job's before any check can fail, so that a cancel never finds the previous
  // job's files in it.
  BeginJobFiles(error ? std::string() : workDirectory);
  if (error) {
    ShowMessageBox(CurrentFolderUnreadableMessage(error.value()));
    return JobOutcome::kFailed;
  }
  if (Refused(target, source)) return JobOutcome::kFailed;
  if (!Claimed(target, source, workDirectory)) {
    ReleaseJobFiles(CurrentJobFiles());
    return JobOutcome::kFailed;
  }

  const PipelineEnd end = RunPipeline(source);
  // The close handler takes over what the job made after a cancel.
  if (end == PipelineEnd::kCancelled) return JobOutcome::kCancelled;
  // A complete output has been closed and moved over the target by the pipeline already.
  CloseOutputFile();
  ReleaseJobFiles(CurrentJobFiles());
  return end == PipelineEnd::kComplete ? JobOutcome::kComplete : JobOutcome::kFailed;
}

}  // namespace

void ConversionJob(void* jobText) {
  char* text = static_cast<char*>(jobText);
  char* tab = std::strchr(text, '\t');
  if (tab != nullptr) *tab = '\0';
  ConvertFile(text, tab != nullptr ? tab + 1 : "");
}

void ConvertFile(std::string target, std::string source) {
  g_jobOutcome = JobOutcome::kRunning;
  g_jobOutcome = Convert(target, source);
}
