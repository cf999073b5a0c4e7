#pragma once

// What one job makes besides its output's place, so that the job removes exactly that when it ends
// and never a file or folder of anyone else's; and so that a later job removes what an interrupted one
// left (a job killed, or a machine that lost its power).
//
// A job claims everything it writes before any tool runs: its work folder, locked so that no second
// conversion shares its "temp"; the intermediate files beside the source, created empty and
// exclusively, so that a file of the user's under one of those names is never overwritten; and a new
// output file of its own beside the target, which takes the target's place only once it is complete.
// Each claim is written to a record in the work folder as soon as it is made, with the identity of
// the file it names. The lock is the kernel's: it goes with the process however the process ends, so
// a record found under a lock that could be taken is that of a job no longer alive.
//
// A record is only believed when it can only be this user's own: a regular file of the user's with no
// other name, in the folder the job has locked. Even then it removes nothing but the names a job
// makes (the two intermediates beside a source, an unfinished output in the work folder, numbered
// frame files in "temp"), and each only while it is still the very file the job made. Everything the
// job does in "temp" goes through the folder it made or checked, never through a link put in its
// place.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "job/job_request.h"
#include "job/status.h"
#include "platform/file_identity.h"
#include "platform/read_only_file.h"
#include "platform/unique_fd.h"

// What ClearInterruptedJobs found.
struct Recovery {
  std::vector<std::string> cleared;       // intermediates and unfinished outputs removed
  std::size_t frameFilesCleared = 0;      // frame files removed from "temp"
  std::vector<std::string> untrusted;     // records left alone: someone else's, or a name of another file
  std::vector<std::string> ignored;       // lines of the user's own records that name nothing a job makes

  bool Cleared() const { return !cleared.empty() || frameFilesCleared > 0; }
};

// Which frame files in "temp" a job made: the images it saw whole, by identity; and the names it was
// about to have made when it stopped (the images of a dump under way, the bitmaps of the frames
// announced), made no later than the job's last sign of life.
struct FrameClaims {
  std::map<int, FileIdentity> images;
  bool dumpStarted = false;
  int framesAnnounced = 0;  // frames 1 to this had their bitmaps made

  // Whether the frame file `name` with `facts` is the job's: a regular file of the user's with no
  // other name, and either the very image the job saw, or a name it had made that was made no later
  // than `latestMade`.
  bool Prove(std::string_view name, const EntryFacts& facts, std::int64_t latestMade) const;
};

class JobFiles {
 public:
  explicit JobFiles(std::string workFolder);
  ~JobFiles();
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;

  // Locks the work folder for this job; fails while another conversion holds it.
  Status LockWorkFolder();
  // Removes what the records of interrupted jobs in the work folder prove to be theirs, and those
  // records; leaves every other record alone. Only under the lock.
  Recovery ClearInterruptedJobs();
  // Fails, naming every one of them, when anything is in the way of the names the job will make: a
  // file under an intermediate's name, something other than a file at the record's name, frame files
  // in "temp" that are no job's, a "temp" that is no folder.
  Status CheckNothingInTheWay(const std::vector<std::string>& intermediates) const;
  Status ClaimIntermediate(const std::string& path);
  // Creates the job's new output file beside `target` (in the same folder, so that moving it is one
  // rename) and opens it for writing.
  Status CreateOutput(const std::string& target);

  // Before the frame tool runs: makes "temp", or checks that the folder there holds no frame files,
  // and holds it from then on.
  Status OpenFrameFolder();
  // Whether "temp" is still the folder the job holds: the tools find it by its name.
  Status CheckFrameFolderInPlace() const;
  // The numbers of the frame images ("%08d.jpg") in the job's "temp", ascending.
  std::vector<int> FrameImages() const;
  // During the dump, which writes its images in order: those numbered up to `last` are whole, and the
  // job's from now on. Any thread.
  void RecordFrameImagesUpTo(int last);
  // After the dump: every frame image in "temp" is the job's; the record on disk before it returns.
  Status RecordAllFrameImages();
  // How many frame images the dump made, those coded and removed since included.
  std::size_t FrameImagesMade();
  // Frame `frame`'s bitmaps are about to be made. Any thread.
  void AnnounceFrame(int frame);
  // A frame file of the job's "temp", opened for reading.
  ReadOnlyFile OpenFrameFile(const std::string& name) const;
  // Removes frame `frame`'s image and bitmaps.
  void RemoveFrame(int frame);

  std::FILE* output() const { return output_.get(); }
  const std::string& outputPath() const { return outputPath_; }
  // "<work folder>/temp", for messages.
  std::string TempFolder() const;

  // Closes the complete output, on disk for good, and moves it over the target: replacing what is
  // there, or, when the target is to be kept, only if nothing is there (kTargetAppeared otherwise). A
  // symbolic link at the target is replaced, never written through. After a failure the output stays
  // the job's.
  Status MoveOutputOverTarget(ReplacePolicy policy);

  // Removes what the job made and has not handed over: the output (never the target), the
  // intermediates, its frame files, and "temp" when the job made it and it is left empty; then the
  // record. Called once, by the job as it ends.
  void Release();

 private:
  struct Claim {
    std::string path;
    FileIdentity identity;
  };
  // Appends one line to the record, making the record first; `durable` puts it on disk before the job
  // goes on.
  Status Record(const std::string& line, bool durable);
  Status CreateRecord();
  // Notes image `number` as the job's, appending its line to `lines`, when it is there.
  void RecordFrameImage(int number, std::string& lines);
  void ClearRecord(const std::string& name, Recovery& recovery);
  std::string PathOf(std::string_view name) const;

  std::string workFolder_;
  UniqueFd folder_;  // the work folder, locked
  UniqueFd temp_;    // "temp", once the frame stage holds it
  FileIdentity tempIdentity_;
  bool tempMade_ = false;

  std::mutex recordMutex_;  // over the record and the frame claims, which the frame makers share
  UniqueFd record_;
  std::string recordName_;
  FrameClaims frames_;

  std::vector<Claim> intermediates_;
  std::string target_;
  std::string outputPath_;  // empty once moved over the target
  FileIdentity outputIdentity_;
  UniqueFile output_;
};
