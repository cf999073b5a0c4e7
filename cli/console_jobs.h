#pragma once

// Running conversions from the console, one after another, through the engine's door
// (job/job_runner.h): the job's stages and progress to the console's view, its messages to standard
// error, and SIGINT, SIGTERM, SIGHUP and SIGQUIT cancelling the running job as closing the dialog does.

#include <atomic>
#include <filesystem>

#include "cli/close_signals.h"
#include "cli/job_view.h"
#include "job/batch.h"
#include "job/job_runner.h"
#include "platform/event_loop.h"

class ConsoleJobs {
 public:
  // The tools are run from `toolsFolder`. The close signals are taken from here on.
  ConsoleJobs(std::string toolsFolder, JobView& view);

  // Runs one conversion of absolute paths to its end, with the target's folder as its work folder
  // (its "temp" takes the frame files). kCancelled when a close signal cancelled it: what it made is
  // gone and the target is as it was.
  JobResult Run(const std::filesystem::path& source, const std::filesystem::path& target, ReplacePolicy replace);
  // Runs the batch's files in turn, each as Run does, until all have ended or a close signal stopped
  // the batch.
  void Run(Batch& batch, ReplacePolicy replace, BatchObserver& observer);

  // The number of the first close signal received so far; 0 for none. What the signal had to say
  // is said by then.
  int CloseSignal();

 private:
  std::string toolsFolder_;
  JobView& view_;
  BlockingEventLoop loop_;
  JobRunner runner_;
  std::atomic<int> closeSignal_{0};
  // Declared last, so that no signal reaches the runner once it is gone.
  CloseSignals closeSignals_;
};
