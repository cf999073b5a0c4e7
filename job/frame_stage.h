#pragma once

// The frame stage: every frame's two bitmaps made by the bitmap tool on threads of their own (the
// makers) as soon as the frame's image is whole, handed over strictly in order to a coder of its own
// that reads them and codes the frame against the one before into the output; all of it while the
// frame images are still being dumped.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "codec/frame_coder.h"
#include "job/job_files.h"
#include "job/job_request.h"
#include "job/ordered_work.h"
#include "job/status.h"
#include "job/tool_runner.h"

class FrameStage {
 public:
  // What the stage tells as it goes, on its own threads: a frame coded, a console line, and the
  // failure that ends it (its runs in flight are ended with it).
  struct Listener {
    std::function<void(int frame)> onCoded;
    std::function<void(const ConsoleLine& line)> onConsoleLine;
    std::function<void(const Report& failure)> onFailure;
  };

  FrameStage(const std::string& toolsFolder, JobFiles& files, ToolRunner& tools, Listener listener);
  // Ends the makers and the coder; a stage that has not finished leaves its frames uncoded.
  ~FrameStage();
  FrameStage(const FrameStage&) = delete;
  FrameStage& operator=(const FrameStage&) = delete;

  // Starts the makers and the coder, which append each frame's chunk to `output` in order.
  Status Start(std::FILE* output, const std::string& target);
  // The frame images up to `last` are whole: their frames may be made.
  void Available(int last);
  // There are `count` frames in all, every image whole.
  void Dumped(int count);
  // Waits until every frame is coded, or the stage has failed.
  Status Finish();

  std::uint32_t records() const { return records_; }
  std::size_t framesWithoutComparison() const { return framesWithoutComparison_; }
  // The notices of the bitmap runs that ended well.
  const std::vector<std::string>& toolNotices() const { return toolNotices_; }

  // How many frames have their bitmaps made at once: the cores this process may run on, at least
  // two; and how many made frames may wait for the coder with their bitmaps on the disk.
  static unsigned Makers();
  static unsigned FramesAhead();

 private:
  // A frame whose two bitmap runs have ended; not run when "temp" was no longer the job's.
  struct MadeFrame {
    int number = 0;
    ToolRun paletteRun;
    ToolRun trueColorRun;
  };
  MadeFrame Make(int frame);
  // The coder's thread: frames in order until the last, or a failure.
  void CodeAll(std::FILE* output, const std::string& target);
  Status Code(const MadeFrame& made, std::FILE* output, const std::string& target);

  std::string toolsFolder_;
  JobFiles& files_;
  ToolRunner& tools_;
  Listener listener_;
  FrameCoder coder_;
  std::vector<std::uint8_t> chunk_;
  // Written by the coder's thread, read once it has ended.
  std::uint32_t records_ = 0;
  std::size_t framesWithoutComparison_ = 0;
  std::vector<std::string> toolNotices_;
  Status failure_;
  std::optional<OrderedWork<MadeFrame>> made_;
  std::thread codingThread_;
};
