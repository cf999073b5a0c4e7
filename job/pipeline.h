#pragma once

// The conversion pipeline: the three tool stages, the frame stage that codes every frame into the
// output, the sound and the header.

#include <string>

enum class PipelineEnd {
  kComplete,   // a whole file, moved over the target
  kFailed,     // stopped at a failure, which has been shown; the output is not the target's
  kCancelled,  // stopped at a cancel point; what the job made is left for the close handler
};

// Runs on the worker thread with g_outputFile open and empty: the job's own new file, claimed with
// the intermediates (job_files.h). Every failure has been shown to the user when it returns; only a
// complete file is moved over the target and announced as complete.
PipelineEnd RunPipeline(const std::string& source);
