#pragma once

// The frame stage: every frame's two bitmaps made by the bitmap tool on threads of their own (the
// makers), handed over strictly in order, read and coded against the frame before into the output.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codec/frame_coder.h"
#include "job/job_files.h"
#include "job/job_request.h"
#include "job/status.h"
#include "job/tool_runner.h"

class FrameStage {
 public:
  // What the stage tells as it goes: a frame coded, a console line.
  struct Listener {
    std::function<void(int frame)> onCoded;
    std::function<void(const ConsoleLine& line)> onConsoleLine;
  };

  FrameStage(const std::string& toolsFolder, JobFiles& files, ToolRunner& tools, Listener listener);

  // Codes frames 1 to `frameCount` into `output`, each frame's files removed once it is coded. Whatever
  // ends it early ends the runs in flight with it.
  Status Run(int frameCount, std::FILE* output, const std::string& target);

  std::uint32_t records() const { return records_; }
  std::size_t framesWithoutComparison() const { return framesWithoutComparison_; }
  // The notices of the bitmap runs that ended well.
  const std::vector<std::string>& toolNotices() const { return toolNotices_; }

  // How many frames have their bitmaps made at once: the cores, at least two; and how many made
  // frames may wait for the coder with their bitmaps on the disk.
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
  Status Code(const MadeFrame& made, std::FILE* output, const std::string& target);

  std::string toolsFolder_;
  JobFiles& files_;
  ToolRunner& tools_;
  Listener listener_;
  FrameCoder coder_;
  std::vector<std::uint8_t> chunk_;
  std::uint32_t records_ = 0;
  std::size_t framesWithoutComparison_ = 0;
  std::vector<std::string> toolNotices_;
};
