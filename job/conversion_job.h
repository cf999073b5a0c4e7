#pragma once

// One conversion: everything it uses, from its request to its claimed files, its tools, its output
// and its frame coder, is this object's. It runs on a thread of its own (JobRunner starts it) and
// tells its observer what happens; any thread may cancel it.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/frame_coder.h"
#include "job/job_files.h"
#include "job/job_request.h"
#include "job/progress_listener.h"
#include "job/tool_runner.h"

class ConversionJob {
 public:
  ConversionJob(JobRequest request, JobObserver& observer);
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Checks the request, claims what the job will write, runs the stages and ends the job: a complete
  // file takes the target's place; anything else leaves the target as it was and removes what the
  // job made. Every failure has been told to the observer when it returns.
  JobOutcome Run();
  // Any thread: stops the job at its next cancel point, killing the tools that run now.
  void Cancel();

  ToolTimes toolTimes() const { return tools_.Times(); }

 private:
  enum class Step { kDone, kFailed, kCancelled, kSkipped };

  // conversion_job.cpp: the checks and claims before any tool runs.
  bool Refused();
  bool Claimed();
  Step CheckSpace();
  // pipeline.cpp: the stages.
  Step RunPipeline();
  Step RunToolStage(Stage stage, const ToolCommand& command);
  Step AfterToolRun(const ToolRun& run, const ToolCommand& command, const std::string& failure);
  // A frame whose two bitmap runs have ended.
  struct MadeFrame {
    int number = 0;
    ToolCommand paletteCommand;
    ToolCommand trueColorCommand;
    ToolRun paletteRun;
    ToolRun trueColorRun;
  };
  MadeFrame MakeFrame(int frame);
  // How many frames have their bitmaps made at once, and how many made frames may wait for the coder
  // with their bitmaps on the disk.
  static unsigned FrameMakers();
  static unsigned FramesAhead();
  Step CodeFrames(int frameCount);
  Step CodeFrame(const MadeFrame& frame);
  Step AppendSound();
  Step WriteAt(long offset, const std::uint8_t* bytes, std::size_t size);
  Step Finish();
  Step Fail(const std::string& message);
  bool CancelRequested() const { return cancelled_.load(); }

  JobRequest request_;
  JobObserver& observer_;
  std::atomic<bool> cancelled_{false};
  JobFiles files_;
  ToolRunner tools_;
  std::unique_ptr<ProgressListener> listener_;
  FrameCoder coder_;
  std::vector<std::uint8_t> chunk_;
  // Of the frame stage: the frames coded, the film's frame size (its first frame's), and the messages
  // told once the film is complete (the tools' notices among them).
  std::uint32_t records_ = 0;
  std::int32_t filmWidth_ = 0;
  std::int32_t filmHeight_ = 0;
  std::vector<std::string> endMessages_;
};
