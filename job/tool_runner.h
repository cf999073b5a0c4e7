#pragma once

// Running one job's tools: each started by its exact path in the job's work folder, its standard error
// kept for its reason and its notices; any number of them at once; all of them ended by a cancel.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "job/job_request.h"
#include "job/report.h"
#include "job/tool_commands.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

struct ToolRun {
  bool started = false;
  // The tool's exit status (128 + signal number when a signal ended it); meaningful when started.
  int exitStatus = 0;
  // The last line the tool wrote to its standard error: its own reason when it fails.
  std::string lastErrorLine;
  // The notices of a run that ended well, without their marker (protocol/tool_results.h).
  std::vector<std::string> notices;

  bool Succeeded() const { return started && exitStatus == 0; }
};

// The report of a command whose program could not be started: the tool and its folder.
Report ToolNotStartedReport(const ToolCommand& command);

class ToolRunner;

// A tool that has been started. One that is let go of before it was waited for is killed.
class RunningTool {
 public:
  explicit RunningTool(ToolRunner& runner) : runner_(runner) {}
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  bool started() const { return started_; }
  // Its process id, by which the progress listener tells its reports apart; 0 when not started.
  pid_t pid() const { return process_.processId(); }

 private:
  friend class ToolRunner;
  ToolRunner& runner_;
  ProcessInformation process_;
  UniqueFd errors_;
  bool started_ = false;
};

class ToolRunner {
 public:
  explicit ToolRunner(std::string workFolder);
  // Ends whatever still runs.
  ~ToolRunner();
  ToolRunner(const ToolRunner&) = delete;
  ToolRunner& operator=(const ToolRunner&) = delete;

  // Any thread: runs the command's program in the work folder, its standard output discarded, and
  // waits for it without a time limit; a cancel ends the wait by ending the tool. After Cancel
  // nothing starts: the tool is then not started.
  ToolRun Run(const ToolCommand& command) { return Wait(*Start(command)); }
  // The two halves of Run, for tools that run beside each other.
  std::unique_ptr<RunningTool> Start(const ToolCommand& command);
  ToolRun Wait(RunningTool& tool);

  // Any thread: from now on no tool starts, and every running one is killed; returns once they have
  // ended, so that nothing they were writing lands after the caller's clean-up.
  void Cancel();

  ToolTimes Times() const;

 private:
  friend class RunningTool;

  std::string workFolder_;
  mutable std::mutex mutex_;  // over the running tools and the cancel
  std::vector<ProcessInformation*> running_;
  bool cancelled_ = false;
  std::atomic<std::int64_t> startNanoseconds_{0};
  std::chrono::steady_clock::time_point firstRunningSince_;  // under mutex_, while any runs
  std::atomic<std::int64_t> runNanoseconds_{0};
  std::atomic<int> runs_{0};
};
