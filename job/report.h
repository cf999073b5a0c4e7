#pragma once

// What the engine tells of a job: why it failed, what it refused, what the user should still know of
// a file it made. A report is a code and its arguments; the front ends put it into words, in the
// user's language (texts/report_text.h). The engine itself builds no sentence.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/bitmap_input.h"
#include "container/mox_reader.h"
#include "container/mpeg_audio.h"
#include "job/stage.h"

enum class ReportCode {
  // The request, refused before anything is made.
  kSourceNameWithoutDot,      // the source's path holds no "."
  kSourceMissing,
  kSourceUnreadable,          // path, error
  kSourceNotAFile,            // path: a FIFO, a device, a socket, a folder
  kPathTooLong,               // path, limit
  kNameTooLong,               // path (the folder), name, limit
  kUnsupportedSource,         // path: not one of the six source types
  kUnsupportedTarget,         // path: not a .mox file
  // A batch's sources, refused before any of them is converted.
  kBatchSourceUnsupported,    // path: a source not of the six types, told with its path
  kSourcesShareTarget,        // names (two sources), path (the target both would become)
  // What a job needs of the machine.
  kConversionRunning,         // the progress port is taken
  kThreadNotStarted,
  kOutOfMemory,
  kListenerFailed,            // the progress socket failed under the job
  // The names the job claims, and what is in their way.
  kWorkFolderUnreadable,      // path, error
  kWorkFolderBusy,            // path
  kIntermediateTaken,         // path
  kIntermediateNotCreated,    // path, error
  kRecordNotWritten,          // path, error
  kRecordInTheWay,            // path: no file at the record's name
  kTempNotAFolder,            // path
  kTempNotCreated,            // path, error
  kTempReplaced,              // path
  kFrameFilesInTheWay,        // path (the folder), names
  kTargetNotCreated,          // path, error
  kDiskSpaceLacking,          // names (the folders), needed, available
  kThingsInTheWay,            // parts: each thing in the way of the job's names, told together
  // What a job found of an interrupted one.
  kInterruptedJobCleared,     // names (the files), count (the frame files)
  kRecordsUntrusted,          // names
  kRecordLinesIgnored,        // names (the lines)
  // The tools.
  kToolNotStarted,            // tool, path (the tools folder)
  kSourceNotVideo,            // reason: the video tool found no film it can read
  kToolKilled,                // stage, exitStatus: a signal ended the stage's tool
  kToolDiskFull,              // stage, reason
  kToolFailed,                // stage, reason, exitStatus
  kFrameToolFailed,           // frame, reason, exitStatus
  // The frames, the sound and the output.
  kFrameBitmapMissing,        // frame, path
  kFrameBitmapRefused,        // frame, path, fault
  kFrameSizeWrong,            // frame, width, height
  kTooFewFrames,              // count
  kVideoTooLong,
  kSoundMissing,              // path
  kSoundUnreadable,           // path, error
  kSoundBroken,               // path, sound
  kOutputWriteFailed,         // path, error
  kOutputNotMoved,            // path, error
  kOutputReadBackFailed,      // path, readBack
  kTargetAppeared,            // path: a target to be kept appeared while the job ran
  // Notes and warnings with a complete file.
  kSoundTrackTaken,           // names: the track's number from 1, the number of tracks, its language
                              // ("und" where the file states none) and its title (empty where none)
  kSoundLonger,               // names: the seconds of sound, the seconds of pictures
  kFramesWithoutComparison,   // count
  kShorterThanClaimed,        // names: the seconds claimed, the seconds decoded
  kColoursDolbyVision,        // reason: the profile
  kColoursUnknown,            // reason: what the source states
};

// A code and the arguments its text names; the others stay empty.
struct Report {
  ReportCode code;
  std::string path = {};                // the file or folder the report is about
  std::string name = {};                // a name in that folder
  std::vector<std::string> names = {};  // several files, folders or lines
  std::string tool = {};                // a tool's file name
  std::string reason = {};              // in other words than ours: a tool's last line, what a source states
  int error = 0;                        // errno
  int exitStatus = 0;                   // a tool's, 128 + the signal's number when a signal ended it
  Stage stage = Stage::kReduceVideo;
  int frame = 0;
  int width = 0;
  int height = 0;
  BitmapFault fault = BitmapFault::kNone;
  std::uint64_t count = 0;
  std::uint64_t limit = 0;
  std::uint64_t needed = 0;             // bytes
  std::uint64_t available = 0;          // bytes
  std::vector<Report> parts = {};       // reports told as one
  MoxFinding readBack = {};             // what the reader found wrong with the file written
  MpegAudioFinding sound = {};          // what the MPEG audio walker found wrong with the sound file

  bool operator==(const Report&) const = default;
};
