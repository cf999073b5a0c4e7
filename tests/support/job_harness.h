#pragma once

// Runs one job in this process through the front ends' own door (job/job_runner.h), as a console
// front end does: what the observer hears is recorded in order on the test's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "job/job_request.h"
#include "texts/catalogue.h"

class JobRunner;

namespace job_testing {

// A stage announcement or a progress report, as the front end heard it.
struct JobEvent {
  bool isStage = false;
  Stage stage = Stage::kReduceVideo;
  std::uint64_t done = 0;
  std::uint64_t total = 0;

  static JobEvent StageOf(Stage stage) { return {true, stage, 0, 0}; }
  static JobEvent Progress(std::uint64_t done, std::uint64_t total) { return {false, Stage::kReduceVideo, done, total}; }
  bool operator==(const JobEvent&) const = default;
  friend void PrintTo(const JobEvent& e, std::ostream* out) {
    if (e.isStage) {
      *out << "stage " << static_cast<int>(e.stage);
    } else {
      *out << "progress " << e.done << "/" << e.total;
    }
  }
};

struct JobRun {
  JobOutcome outcome = JobOutcome::kFailed;
  std::vector<JobEvent> events;  // stages and progress, in arrival order
  std::vector<Report> reports;
  std::vector<std::string> messageBoxes;  // the reports as the window tells them, in Chinese
  std::vector<std::string> consoleLines;
  JobResult result;
};

// The Chinese catalogue the build compiled, which the window carries.
const Catalogue& ChineseCatalogue();

// The request of a job whose tools are in <startDirectory>/Tools.
JobRequest Request(const std::filesystem::path& startDirectory, const std::string& target, const std::string& source);

// What a test does as the front end hears a stage or a progress report, on the test thread; it may
// Stop the runner as a close request does.
using StageHook = std::function<void(Stage stage, JobRunner& runner)>;
using ProgressHook = std::function<void(const JobEvent& progress, JobRunner& runner)>;

// Runs one conversion.
JobRun RunJob(const JobRequest& request, const StageHook& onStage = {}, const ProgressHook& onProgress = {});
JobRun RunJob(const std::filesystem::path& startDirectory, const std::string& target, const std::string& source,
              const StageHook& onStage = {}, const ProgressHook& onProgress = {});

}  // namespace job_testing
