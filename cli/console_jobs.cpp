#include "cli/console_jobs.h"

#include <unistd.h>

#include <cstdio>

#include "platform/window_messages.h"

ConsoleJobs::ConsoleJobs(std::string startDirectory, JobView& view)
    : view_(view),
      runner_(std::move(startDirectory),
              JobHandlers{
                  .onStage = [this](WPARAM stage) { view_.ShowStage(stage); },
                  .onProgress = [this](UINT message, WPARAM wParam, LPARAM lParam) {
                    return view_.ApplyProgress(message, wParam, lParam);
                  },
                  .onMessage = [this](const std::string& text) {
                    view_.ClearProgressLine();
                    std::fputs(text.c_str(), stderr);
                    std::fflush(stderr);
                  },
                  // A close request carries the signal's number.
                  .onCloseRequest = [this](WPARAM signal) {
                    if (closeSignal_ == 0) closeSignal_ = static_cast<int>(signal);
                    if (!runner_.Running()) return;
                    view_.ClearProgressLine();
                    std::fputs("frameloom-cli: cancelling; removing what the conversion made\n", stderr);
                  },
              }),
      closeSignals_(runner_.MainWindow()) {}

JobOutcome ConsoleJobs::Run(const std::filesystem::path& source, const std::filesystem::path& target) {
  // As the dialog's file choice leaves it, the target's folder is the current directory, so "temp"
  // lands there. A folder that can't be entered can't take the target either, and the job says so.
  if (chdir(target.parent_path().c_str()) != 0) {
    view_.ClearProgressLine();
    std::fprintf(stderr, "frameloom-cli: can't enter %s\n", target.parent_path().c_str());
  }
  return runner_.Run(target.string(), source.string());
}

int ConsoleJobs::CloseSignal() {
  DispatchMessages();
  return closeSignal_;
}
