#include "cli/console_jobs.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "job/cancellation.h"
#include "job/conversion_job.h"
#include "job/stage_text.h"
#include "platform/message_box.h"
#include "platform/progress_bar.h"
#include "platform/thread.h"

ConsoleJobs::ConsoleJobs(std::string startDirectory, JobView& view) : view_(view) {
  g_startDirectory = std::move(startDirectory);
  SetMessageBoxPresenter([this](const std::string& text) {
    view_.ClearProgressLine();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  });
  mainWindow_ = CreateMessageWindow(kMainWindowCaption, [this](UINT message, WPARAM wParam, LPARAM) {
    return OnMainWindowMessage(message, wParam);
  });
  barWindow_ = CreateMessageWindow("", [this](UINT message, WPARAM wParam, LPARAM lParam) {
    return view_.ApplyProgress(message, wParam, lParam);
  });
  g_progressBar.Bind(barWindow_);
  closeSignals_.emplace(mainWindow_);
}

ConsoleJobs::~ConsoleJobs() {
  closeSignals_.reset();
  g_progressBar.Bind(0);
  DestroyMessageWindow(barWindow_);
  DestroyMessageWindow(mainWindow_);
  SetMessageBoxPresenter({});
}

LRESULT ConsoleJobs::OnMainWindowMessage(UINT message, WPARAM wParam) {
  if (message == WM_CONVERT_STAGE) view_.ShowStage(wParam);
  if (message == WM_CLOSE) {
    if (closeSignal_ == 0) closeSignal_ = static_cast<int>(wParam);
    // A signal cancels the running job once; another one while the job's files are removed does
    // nothing more.
    if (worker_ != nullptr && !worker_->HasEnded() && !cancelled_) {
      cancelled_ = true;
      view_.ClearProgressLine();
      std::fputs("frameloom-cli: cancelling; removing what the conversion made\n", stderr);
      CancelConversion(*worker_);
    }
  }
  return LRESULT{0};
}

JobOutcome ConsoleJobs::Run(const std::filesystem::path& source, const std::filesystem::path& target) {
  ResetJobState();
  cancelled_ = false;
  // As the dialog's file choice leaves it, the target's folder is the current directory, so "temp"
  // lands there. A folder that can't be entered can't take the target either, and the job says so.
  if (chdir(target.parent_path().c_str()) != 0) {
    view_.ClearProgressLine();
    std::fprintf(stderr, "frameloom-cli: can't enter %s\n", target.parent_path().c_str());
  }
  std::string jobText = target.string() + "\t" + source.string();
  std::unique_ptr<WorkerThread> worker = WorkerThread::Start(ConversionJob, jobText.data());
  if (worker == nullptr) {
    std::fputs("frameloom-cli: can't start the conversion thread\n", stderr);
    return JobOutcome::kFailed;
  }
  worker_ = worker.get();
  WaitWithMessages(*worker);
  // A close signal still queued when the job ended on its own finds no running worker.
  DispatchMessages();
  worker_ = nullptr;
  return cancelled_ ? JobOutcome::kCancelled : g_jobOutcome.load();
}

int ConsoleJobs::CloseSignal() {
  DispatchMessages();
  return closeSignal_;
}
