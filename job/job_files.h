#pragma once

// What one job makes besides its output's place, so that the job removes exactly that when it ends
// and never a file or folder of the user's; and so that a later job removes what an interrupted one
// left (a job killed, or a machine that lost its power).
//
// A job claims everything it writes before any tool runs: its work folder, locked so that no second
// conversion shares its "temp"; the intermediate files beside the source, created empty and
// exclusively, so that a file of the user's under one of those names is never overwritten; and a new
// output file of its own beside the target, which takes the target's place only once it is complete.
// Each claim is written to a record in the work folder as soon as it is made. The lock is the
// kernel's: it goes with the process however the process ends, so a record found under a lock that
// could be taken is that of a job no longer alive.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "job/job_request.h"
#include "platform/status.h"
#include "platform/unique_fd.h"

// What ClearInterruptedJob removed.
struct InterruptedJob {
  bool found = false;               // a record was there
  std::vector<std::string> files;   // the intermediates and the unfinished output
  std::size_t frameFiles = 0;       // frame files in "temp"
};

class JobFiles {
 public:
  explicit JobFiles(std::string workFolder);
  // Lets go of the work folder; Release first removes what the job made.
  ~JobFiles();
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;

  // Locks the work folder for this job; fails while another conversion holds it.
  Status LockWorkFolder();
  // Removes what the record of an interrupted job in the work folder lists, and the record. A file is
  // removed only while it is the very file the job made.
  InterruptedJob ClearInterruptedJob();
  // Fails, naming every one of them, when anything of someone else's is in the way of the names the
  // job will make: a file under an intermediate's name, frame files in "temp", a "temp" that is no
  // folder.
  Status CheckNothingInTheWay(const std::vector<std::string>& intermediates) const;
  Status ClaimIntermediate(const std::string& path);
  // Creates the job's new output file beside `target` (in the same folder, so that moving it is one
  // rename) and opens it for writing.
  Status CreateOutput(const std::string& target);
  // Before the frame tool runs: every numbered frame file in "temp" is the job's from now on, and
  // "temp" too when it did not exist.
  Status RecordFrameDump();

  std::FILE* output() const { return output_.get(); }
  const std::string& outputPath() const { return outputPath_; }
  std::string TempFolder() const;

  // Closes the complete output, on disk for good, and moves it over the target: replacing what is
  // there, or, when the target is to be kept, only if nothing is there (Error() EEXIST otherwise). A
  // symbolic link at the target is replaced, never written through. After a failure the output stays
  // the job's.
  Status MoveOutputOverTarget(ReplacePolicy policy);

  // Removes what the job made and has not handed over: the output (never the target), the
  // intermediates, the frame files, and "temp" when the job's tool made it and it is left empty;
  // then the record. Called once, by the job as it ends.
  void Release();

 private:
  struct Claim {
    std::string kind;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
  };
  Status Record(const Claim& claim);

  std::string workFolder_;
  UniqueFd lock_;
  UniqueFd record_;
  std::vector<Claim> claims_;
  std::string target_;
  std::string outputPath_;  // empty once moved over the target
  UniqueFile output_;
  bool frameDumpStarted_ = false;
  bool tempMade_ = false;
};

// The numbers of the frame images ("%08d.jpg") in a folder, ascending; none when it is missing.
std::vector<int> FindFrameImages(const std::string& folder);
