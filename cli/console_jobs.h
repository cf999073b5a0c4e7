#pragma once

// Running conversions from the console, one after another, the way the dialog runs its one: the job
// text to ConversionJob on a worker thread while this thread dispatches the job's messages. The job
// announces its stages to a window captioned as the dialog, sends its progress to the bar's window,
// and shows its messages on standard error; SIGINT, SIGTERM, SIGHUP and SIGQUIT cancel the running
// job as closing the dialog does.

#include <filesystem>
#include <optional>
#include <string>

#include "cli/close_signals.h"
#include "cli/job_view.h"
#include "job/job_state.h"
#include "platform/window_messages.h"

class WorkerThread;

class ConsoleJobs {
 public:
  // The tools are run from startDirectory's folder Tools. The close signals are taken from here on.
  ConsoleJobs(std::string startDirectory, JobView& view);
  ~ConsoleJobs();
  ConsoleJobs(const ConsoleJobs&) = delete;
  ConsoleJobs& operator=(const ConsoleJobs&) = delete;

  // Runs one conversion of absolute paths to its end, with the job state reset first and the
  // target's folder as the current directory (its "temp" takes the frame files). kCancelled when a
  // close signal cancelled it: what it made is gone and the target is as it was.
  JobOutcome Run(const std::filesystem::path& source, const std::filesystem::path& target);

  // The number of the first close signal received so far, those still queued included; 0 for none.
  int CloseSignal();

 private:
  LRESULT OnMainWindowMessage(UINT message, WPARAM wParam);

  JobView& view_;
  WindowHandle mainWindow_ = 0;
  WindowHandle barWindow_ = 0;
  std::optional<CloseSignals> closeSignals_;
  // The running job's worker, while Run waits for it; a close signal cancels it once.
  WorkerThread* worker_ = nullptr;
  bool cancelled_ = false;
  int closeSignal_ = 0;
};
