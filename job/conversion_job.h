#pragma once

// One conversion: everything it uses, from its request to its claimed files, its tools, its output
// and its frame stage, is this object's. It runs on a thread of its own (JobRunner starts it) and
// tells its observer what happens; any thread may cancel it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/job_files.h"
#include "job/job_request.h"
#include "job/progress_listener.h"
#include "job/status.h"
#include "job/tool_runner.h"

// Progress kept until its stage is shown, then shown as it comes, the last kept first; any thread.
class HeldProgress {
 public:
  void Take(std::uint64_t done, std::uint64_t total);
  void Show(ProgressListener::ReportHandler show);

 private:
  std::mutex mutex_;  // held while showing, so that what is shown keeps its order
  std::optional<std::pair<std::uint64_t, std::uint64_t>> last_;
  ProgressListener::ReportHandler show_;
};

class ConversionJob {
 public:
  ConversionJob(JobRequest request, JobObserver& observer);
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Checks the request, claims what the job will write, runs the stages and ends the job: a complete
  // file takes the target's place; anything else leaves the target as it was and removes what the
  // job made. Every report in the result has been told to the observer when it returns.
  JobResult Run();
  // Any thread: stops the job at its next cancel point, killing the tools that run now.
  void Cancel();

  ToolTimes toolTimes() const { return tools_.Times(); }

 private:
  enum class Step { kDone, kFailed, kCancelled, kSkipped };

  Step RunStages();
  // A tool whose reports go to `onReport`, and its end: how it failed, as the failure of `stage`.
  struct ListenedTool {
    std::unique_ptr<RunningTool> tool;
    ProgressListener::Ticket ticket;
  };
  ListenedTool StartListened(const ToolCommand& command, ProgressListener::ReportHandler onReport);
  Status WaitListened(Stage stage, const ToolCommand& command, ListenedTool& listened);
  Step AppendSound();
  Step WriteAt(long offset, const std::uint8_t* bytes, std::size_t size);
  // Reads the finished file back and puts it in the target's place.
  Step Finish();

  // A failure ends the job, told, unless a cancel came first: the cancel is what ended it then.
  Step Fail(Report failure);
  // A step that failed, or the cancel point that comes after every step.
  Step Checked(Status status);
  void Notice(Report notice);
  // Where the job looks whether to go on: a failure that came from another thread (the listener's)
  // is told, a cancel ends it.
  Step CancelPoint();
  // Any thread: ends the job at its next cancel point with `failure` told, killing its tools.
  void Abort(Report failure);

  JobRequest request_;
  JobObserver& observer_;
  std::atomic<bool> cancelled_{false};
  std::mutex abortMutex_;
  std::optional<Report> abort_;
  JobFiles files_;
  ToolRunner tools_;
  std::unique_ptr<ProgressListener> listener_;
  // The sound's progress, made during the video's stage; the frames coded, made during the dump's.
  HeldProgress soundProgress_;
  HeldProgress codingProgress_;
  // What the job tells: its failure, and its notices.
  std::optional<Report> failure_;
  std::vector<Report> notices_;
  // The tools' notices, and the frames coded, for the end of the job.
  std::mutex toolNoticesMutex_;  // the sound's and the video's runs end on threads of their own
  std::vector<std::string> toolNotices_;
  std::uint32_t records_ = 0;
  std::size_t framesWithoutComparison_ = 0;
  std::optional<Report> soundLonger_;
};
