#pragma once

// The one door from a front end into the engine. A front end builds one JobRunner on its own thread
// with its handlers, and runs each conversion through it; the runner keeps the order that the engine
// relies on: the window captioned as the main window, which takes the stage announcements and close
// requests; the progress bar's window; the thread that shows the job's message boxes; the job state
// reset before each job; the worker started on ConversionJob and waited for while this thread
// dispatches the job's messages; a cancel at most once; and the teardown in reverse.

#include <functional>
#include <string>

#include "job/conversion_job.h"
#include "job/job_state.h"
#include "platform/window_messages.h"

class WorkerThread;

// The body of a job's worker thread; it gets the job text.
using JobEntry = void (*)(void* jobText);

struct JobHandlers {
  // A stage announcement, WM_CONVERT_STAGE's first parameter.
  std::function<void(WPARAM stage)> onStage;
  // PBM_SETRANGE, PBM_SETPOS or PBM_DELTAPOS sent to the progress bar; returns what a progress control
  // returns.
  std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)> onProgress;
  // A message box: shows the text and returns once it has been dismissed.
  std::function<void(const std::string& text)> onMessage;
  // A close request posted to the main window (WM_CLOSE, with its first parameter), told before it
  // cancels a running job; may be left empty.
  std::function<void(WPARAM)> onCloseRequest = {};
};

class JobRunner {
 public:
  // The tools are run from startDirectory's folder Tools. Makes the windows on the calling thread,
  // which is the thread that runs the jobs and answers their messages from then on. Each job's
  // worker runs `entry`: the conversion, or a test's stand-in for it.
  JobRunner(std::string startDirectory, JobHandlers handlers, JobEntry entry = ConversionJob);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Runs one conversion to its end, dispatching the calling thread's messages meanwhile (through its
  // hooked event loop, if it has one). Its "temp" is made in the current directory. kCancelled when
  // a close request cancelled it: what it made is gone and the target is as it was; kNone when it
  // could not be started, which has been told.
  JobOutcome Run(const std::string& target, const std::string& source);
  // A close request: cancels the running job (job/cancellation.h), once; nothing when none runs.
  void RequestClose();
  bool Running() const;
  // The window captioned as the main window, for close requests from elsewhere (a signal's thread).
  WindowHandle MainWindow() const { return mainWindow_; }

 private:
  JobHandlers handlers_;
  JobEntry entry_;
  WindowHandle mainWindow_ = 0;
  WindowHandle barWindow_ = 0;
  // The running job's worker, while Run waits for it.
  WorkerThread* worker_ = nullptr;
  bool cancelled_ = false;
};
