#include "job/job_runner.h"

#include <memory>

#include "job/cancellation.h"
#include "job/job_messages.h"
#include "job/stage_text.h"
#include "platform/message_box.h"
#include "platform/progress_bar.h"
#include "platform/thread.h"

JobRunner::JobRunner(std::string startDirectory, JobHandlers handlers, JobEntry entry)
    : handlers_(std::move(handlers)), entry_(entry) {
  g_startDirectory = std::move(startDirectory);
  SetMessageBoxPresenter(handlers_.onMessage);
  mainWindow_ = CreateMessageWindow(kMainWindowCaption, [this](UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_CONVERT_STAGE) handlers_.onStage(wParam);
    if (message == WM_CLOSE) {
      if (handlers_.onCloseRequest) handlers_.onCloseRequest(wParam);
      RequestClose();
    }
    return LRESULT{0};
  });
  barWindow_ = CreateMessageWindow("", [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return handlers_.onProgress(message, wParam, lParam);
  });
  g_progressBar.Bind(barWindow_);
}

JobRunner::~JobRunner() {
  // The windows go first, so that what is still queued reaches no handler of the front end's.
  if (g_progressBar.Window() == barWindow_) g_progressBar.Bind(0);
  DestroyMessageWindow(barWindow_);
  DestroyMessageWindow(mainWindow_);
  DispatchMessages();
  SetMessageBoxPresenter({});
}

JobOutcome JobRunner::Run(const std::string& target, const std::string& source) {
  // The job text: target, tab, source, which the worker splits in place.
  std::string jobText = target + "\t" + source;
  if (jobText.size() >= kLongestJobText) {
    ShowMessageBox(kJobTextTooLongMessage);
    return JobOutcome::kNone;
  }
  ResetJobState();
  cancelled_ = false;
  const std::unique_ptr<WorkerThread> worker = WorkerThread::Start(entry_, jobText.data());
  if (worker == nullptr) {
    ShowMessageBox(kWorkerNotStartedMessage);
    return JobOutcome::kNone;
  }
  worker_ = worker.get();
  WaitWithMessages(*worker);
  // A close request still queued when the job ended on its own finds no running worker.
  DispatchMessages();
  worker_ = nullptr;
  return cancelled_ ? JobOutcome::kCancelled : g_jobOutcome.load();
}

void JobRunner::RequestClose() {
  if (!Running() || cancelled_) return;
  cancelled_ = true;
  CancelConversion(*worker_);
}

bool JobRunner::Running() const { return worker_ != nullptr && !worker_->HasEnded(); }
