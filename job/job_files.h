#pragma once

// The record of what the running job has made, so that whoever ends it (the job itself, or a cancel
// from a front end) removes exactly that and never a file or folder of the user's.
//
// A job claims everything it writes before any tool runs: its work directory (so that no second
// conversion shares its "temp"), the intermediate files beside the source (created empty and
// exclusively, so that a file of the user's under one of those names is never overwritten), and a new
// output file of its own beside the target, which is moved over the target only once it is complete.
// A job that fails or is cancelled therefore leaves the target as it was.
//
// A canceller uses the record like this, once it has set g_cancelRequested and terminated the
// tools (TerminateTools): wait until the worker thread has ended (it stops at its next cancel point, without
// touching the output again), close and clear g_outputFile, then ReleaseJobFiles(CurrentJobFiles()).

#include <cstdio>
#include <string>
#include <vector>

struct JobFiles {
  // Where the finished output goes, and the job's own file that becomes it; `output` is empty before
  // the job made it and after it has been moved over the target.
  std::string target;
  std::string output;
  // The intermediate files beside the source that the job claimed: each one is the job's.
  std::vector<std::string> intermediates;
  // The folder whose "temp" the frame tool fills: the current directory of the job.
  std::string workDirectory;
  // Whether the frame tool has been started, and whether "temp" existed before it: only a "temp"
  // that the job's tool created is ever removed.
  bool frameDumpStarted = false;
  bool tempExisted = false;
  // The numbers of the frame images the frame tool left; each one's two bitmaps are the job's too.
  // A job only starts when "temp" holds no frame files, so every frame file there is the job's.
  std::vector<int> frameNumbers;
};

// A copy of the running (or last) job's record; callable from any thread.
JobFiles CurrentJobFiles();

// Deletes what the record names and the job has not handed over: the new output (never the target),
// the intermediates, every frame file of its frame numbers (after a cancel during the frame dump, of
// those found in "temp"), and "temp" itself when the job's tool created it and it is empty. Then lets
// go of the work directory. Called once, by whoever ends the job.
void ReleaseJobFiles(const JobFiles& files);

// The frame file names in "temp", relative to the current directory: "./temp/%08d<suffix>".
inline constexpr char kFrameImageSuffix[] = ".jpg";
inline constexpr char kPaletteBitmapSuffix[] = ".jpg.bmp";
inline constexpr char kTrueColorBitmapSuffix[] = ".jpg_24.bmp";
std::string FrameFileName(int frameNumber, const char* suffix);

// The numbers of the frame images ("%08d.jpg") in the folder, ascending; none when it is missing.
std::vector<int> FindFrameImages(const std::string& folder);
// Whether the folder holds any frame file: an image or either bitmap.
bool HoldsFrameFiles(const std::string& folder);

// The folder "temp" under a work directory.
std::string TempFolderOf(const std::string& workDirectory);

// Updates of the record, for the job's worker thread. Each claim returns false with errno set when it
// fails; EWOULDBLOCK from ClaimWorkDirectory means another conversion holds the folder, EEXIST from
// ClaimIntermediate that the name is taken.
void BeginJobFiles(const std::string& workDirectory);
[[nodiscard]] bool ClaimWorkDirectory();
[[nodiscard]] bool ClaimIntermediate(const std::string& path);
// Creates the job's new output file beside `target` (in the same folder, so that the move is one
// rename) and opens it for writing; null with errno set when it can't be made.
[[nodiscard]] std::FILE* CreateJobOutput(const std::string& target);
// Moves the complete output over the target; a symbolic link at the target is replaced, never
// written through. False with errno set when the move failed; the output then stays the job's.
[[nodiscard]] bool MoveOutputOverTarget();
void RecordFrameDumpStart(bool tempExisted);
void RecordFrameNumbers(std::vector<int> frameNumbers);
