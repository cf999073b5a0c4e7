/*
 * Ties one event loop, one job runner and the close signals together. A signal arriving on the
 * watcher thread records its number and asks the runner to stop. The message about it is posted to
 * the loop, so it appears only when the front end's thread runs the posted work.
 */
#include "cli/console_jobs.h"

#include <cstdio>

ConsoleJobs::ConsoleJobs(std::string toolsFolder, JobView& view)
    : toolsFolder_(std::move(toolsFolder)),
      view_(view),
      runner_(loop_),
      closeSignals_([this](int signal) {
        int none = 0;
        // Only the first signal is kept: the exchange succeeds only while the value is still 0.
        closeSignal_.compare_exchange_strong(none, signal);
        // When Stop returns false, nothing is posted and nothing is told.
        if (!runner_.Stop()) return;
        // Told on the front end's thread, between the lines it draws.
        loop_.Post([this] {
          view_.ClearProgressLine();
          std::fputs("frameloom-cli: cancelling; removing what the conversion made\n", stderr);
        });
      }) {}

JobResult ConsoleJobs::Run(const std::filesystem::path& source, const std::filesystem::path& target,
                           ReplacePolicy replace) {
  const JobRequest request{.source = source.string(),
                           .target = target.string(),
                           .toolsFolder = toolsFolder_,
                           .replace = replace};
  return runner_.Run(request, view_);
}

void ConsoleJobs::Run(Batch& batch, ReplacePolicy replace, BatchObserver& observer) {
  batch.Run(runner_, toolsFolder_, replace, view_, observer);
}

int ConsoleJobs::CloseSignal() {
  // Runs what a signal posted before the number is read.
  loop_.RunPosted();
  return closeSignal_.load();
}
