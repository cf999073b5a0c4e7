#pragma once

// What comes before any tool runs: the request's own checks, which make nothing; then the claims on
// the names the job will write, in the order that touches nothing of the user's before a refusal;
// then whether the disks have room for the job's files at their largest.

#include <vector>

#include "job/job_files.h"
#include "job/job_request.h"
#include "job/status.h"
#include "job/tool_runner.h"

class Preflight {
 public:
  Preflight(const JobRequest& request, JobFiles& files, ToolRunner& tools)
      : request_(request), files_(files), tools_(tools) {}

  // The first thing wrong with the request: its source, its paths, its target.
  Status CheckRequest() const;
  // Locks the work folder, clears what interrupted jobs left there (told in `notices`), and claims
  // the intermediates beside the source and the new output.
  Status Claim(std::vector<Report>& notices);
  // Whether the disks have room for the job's files with up to `framesWithBitmaps` frames' bitmaps on
  // the disk at once; a film that states no length is left to the tools.
  Status CheckSpace(unsigned framesWithBitmaps);

 private:
  const JobRequest& request_;
  JobFiles& files_;
  ToolRunner& tools_;
};
