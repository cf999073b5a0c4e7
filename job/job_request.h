#pragma once

// What a front end gives the engine for one conversion, and what it hears back: the request, the
// observer that is told the stages, the progress and the reports, and the result.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/console_line.h"
#include "job/report.h"
#include "job/stage.h"
#include "platform/path.h"

// Whether the finished file may take the place of a file already at the target.
enum class ReplacePolicy {
  kReplace,       // the user chose the target knowing it is there
  kKeepExisting,  // a file at the target, even one that appears while the job runs, is kept
};

struct JobRequest {
  // Absolute paths. The reduced video and the sound are made beside the source; the frame files in
  // "temp" in the target's folder, the job's work folder, where the tools start; the tools are in the
  // tools folder.
  std::string source;
  std::string target;
  std::string toolsFolder;
  ReplacePolicy replace = ReplacePolicy::kReplace;

  std::string WorkFolder() const { return FolderOf(target); }
};

// How a job ended.
enum class JobOutcome {
  kComplete,   // a whole file took the target's place
  kFailed,     // stopped at a failure, which has been told; the target is as it was
  kCancelled,  // a cancel stopped it; what it made is gone and the target is as it was
  kSkipped,    // a file appeared at a target that was to be kept, and was kept
};

// How long the job had a tool running (runs at once counted once) and how long starting them took
// in all, so that a front end can tell the tools' share of a job from its own.
struct ToolTimes {
  std::int64_t startNanoseconds = 0;
  std::int64_t runNanoseconds = 0;
  int runs = 0;
};

struct JobResult {
  JobOutcome outcome = JobOutcome::kFailed;
  // Why the job failed, or kept the file that appeared at its target; nothing otherwise.
  std::optional<Report> failure = {};
  // What the user should still know of the job: what it cleared of an interrupted one, and warnings
  // with a complete file.
  std::vector<Report> notices = {};
  ToolTimes toolTimes = {};
};

// What a front end hears of a job, always on the thread that runs it (JobRunner::Run's), in the order
// the job said it.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void OnStage(Stage stage) = 0;
  // `done` of `total` steps of the stage; a tool stage counts what its tool reports, the frame stage
  // its frames and two more steps for the sound and the header. Never wraps, whatever the film's length.
  virtual void OnProgress(std::uint64_t done, std::uint64_t total) = 0;
  // A report for the user, as the job makes it: a notice, or at its end its failure (both also in
  // the result). The job goes on once this returns, so a window shows it as a modal box.
  virtual void OnReport(const Report& report) = 0;
  // The converter's console lines; for a verbose console, not for a window.
  virtual void OnConsoleLine(const ConsoleLine& line) = 0;
};
