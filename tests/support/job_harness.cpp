#include "support/job_harness.h"

#include "job/job_runner.h"
#include "platform/event_loop.h"

namespace job_testing {

namespace {

class RecordingObserver final : public JobObserver {
 public:
  RecordingObserver(JobRun& run, JobRunner& runner, const StageHook& onStage, const ProgressHook& onProgress)
      : run_(run), runner_(runner), onStage_(onStage), onProgress_(onProgress) {}

  void OnStage(Stage stage) override {
    run_.events.push_back(JobEvent::StageOf(stage));
    if (onStage_) onStage_(stage, runner_);
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    run_.events.push_back(JobEvent::Progress(done, total));
    if (onProgress_) onProgress_(run_.events.back(), runner_);
  }
  void OnMessage(const std::string& text) override { run_.messageBoxes.push_back(text); }
  void OnConsoleLine(const std::string& text) override { run_.consoleLines.push_back(text); }

 private:
  JobRun& run_;
  JobRunner& runner_;
  const StageHook& onStage_;
  const ProgressHook& onProgress_;
};

}  // namespace

JobRequest Request(const std::filesystem::path& startDirectory, const std::filesystem::path& workDirectory,
                   const std::string& target, const std::string& source) {
  return {.source = source,
          .target = target,
          .workFolder = workDirectory.string(),
          .toolsFolder = (startDirectory / "Tools").string()};
}

JobRun RunJob(const JobRequest& request, const StageHook& onStage, const ProgressHook& onProgress) {
  JobRun run;
  BlockingEventLoop loop;
  JobRunner runner(loop);
  RecordingObserver observer(run, runner, onStage, onProgress);
  const JobResult result = runner.Run(request, observer);
  run.outcome = result.outcome;
  run.toolTimes = result.toolTimes;
  return run;
}

JobRun RunJob(const std::filesystem::path& startDirectory, const std::filesystem::path& workDirectory,
              const std::string& target, const std::string& source, const StageHook& onStage,
              const ProgressHook& onProgress) {
  return RunJob(Request(startDirectory, workDirectory, target, source), onStage, onProgress);
}

}  // namespace job_testing
