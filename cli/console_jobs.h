#pragma once

// Running conversions from the console, one after another, through the engine's one door
// (job/job_runner.h), as the dialog runs its one: the job's stages and progress to the console's
// view, its messages to standard error, and SIGINT, SIGTERM, SIGHUP and SIGQUIT cancelling the
// running job as closing the dialog does.

#include <filesystem>
#include <optional>

#include "cli/close_signals.h"
#include "cli/job_view.h"
#include "job/job_runner.h"

class ConsoleJobs {
 public:
  // The tools are run from startDirectory's folder Tools. The close signals are taken from here on.
  ConsoleJobs(std::string startDirectory, JobView& view);

  // Runs one conversion of absolute paths to its end, with the target's folder as the current
  // directory (its "temp" takes the frame files). kCancelled when a close signal cancelled it: what
  // it made is gone and the target is as it was.
  JobOutcome Run(const std::filesystem::path& source, const std::filesystem::path& target);

  // The number of the first close signal received so far, those still queued included; 0 for none.
  int CloseSignal();

 private:
  JobView& view_;
  int closeSignal_ = 0;
  JobRunner runner_;
  // Declared last, so that no signal is turned into a close request once the runner's window is gone.
  CloseSignals closeSignals_;
};
