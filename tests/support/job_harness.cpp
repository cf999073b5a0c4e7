/*
 * Runs one job through JobRunner on a BlockingEventLoop and records what its observer hears into a
 * JobRun. Stage and progress events go in order into one list, with reports beside them, each also
 * rendered as Chinese message-box text, along with the console lines. The hooks get the runner, so
 * a test can act on it at a given stage or progress.
 */
#include "support/job_harness.h"

#include "job/job_runner.h"
#include "job/tool_commands.h"
#include "platform/event_loop.h"
#include "support/test_support.h"
#include "texts/report_text.h"

namespace job_testing {

namespace {

class RecordingObserver final : public JobObserver {
 public:
  // Keeps references only; the run, runner and hooks all live in RunJob's frame for the whole
  // call.
  RecordingObserver(JobRun& run, JobRunner& runner, const StageHook& onStage, const ProgressHook& onProgress)
      : run_(run), runner_(runner), onStage_(onStage), onProgress_(onProgress) {}

  void OnStage(Stage stage) override {
    run_.events.push_back(JobEvent::StageOf(stage));
    // The event is recorded before the hook runs, so the hook already sees it in run_.
    if (onStage_) onStage_(stage, runner_);
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    run_.events.push_back(JobEvent::Progress(done, total));
    if (onProgress_) onProgress_(run_.events.back(), runner_);
  }
  void OnReport(const Report& report) override {
    run_.reports.push_back(report);
    // Rendered through the zh_CN catalogue, so tests check the translated text.
    run_.messageBoxes.push_back(ReportText(report, ChineseCatalogue()));
  }
  void OnConsoleLine(const ConsoleLine& line) override { run_.consoleLines.push_back(ConsoleLineText(line)); }

 private:
  JobRun& run_;
  JobRunner& runner_;
  const StageHook& onStage_;
  const ProgressHook& onProgress_;
};

}  // namespace

const Catalogue& ChineseCatalogue() {
  // Loaded once from the build's locale folder and shared by every run.
  static const MoCatalogue catalogue(testing_support::ReadFileBytes(FRAMELOOM_LOCALE_DIR "/zh_CN/LC_MESSAGES/frameloom.mo"));
  return catalogue;
}

JobRequest Request(const std::filesystem::path& startDirectory, const std::string& target, const std::string& source) {
  // The tools are looked for in kToolsFolderName under startDirectory.
  return {.source = source, .target = target, .toolsFolder = (startDirectory / kToolsFolderName).string()};
}

JobRun RunJob(const JobRequest& request, const StageHook& onStage, const ProgressHook& onProgress) {
  JobRun run;
  BlockingEventLoop loop;
  JobRunner runner(loop);
  RecordingObserver observer(run, runner, onStage, onProgress);
  run.result = runner.Run(request, observer);
  // The outcome is copied out of the result for checks.
  run.outcome = run.result.outcome;
  return run;
}

JobRun RunJob(const std::filesystem::path& startDirectory, const std::string& target, const std::string& source,
              const StageHook& onStage, const ProgressHook& onProgress) {
  return RunJob(Request(startDirectory, target, source), onStage, onProgress);
}

}  // namespace job_testing
