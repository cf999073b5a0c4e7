#pragma once

// How the video run tells how it went beyond ffmpeg's exit status (protocol/tool_results.h): the
// cause of a failure read from ffmpeg's error lines, and the notices of a run that ended well.

#include <string>
#include <string_view>

namespace tools {

// What ffmpeg's error lines say of its outputs. ffmpeg 5.1 exits with 0 after a trailer or a close
// that failed, so its lines are the only word of an output left short.
class FfmpegErrors {
 public:
  void Take(std::string_view line);

  // An output could not be written for lack of space (ENOSPC, or EDQUOT: the user's share of it).
  bool DiskFull() const { return diskFull_; }
  // Writing, finishing or closing an output failed, for whatever reason.
  bool OutputFailed() const { return outputFailed_; }
  // A filter of the run's chain failed (its lines name it "Parsed_<filter>").
  bool FilterFailed() const { return filterFailed_; }
  // ffmpeg's last reason when its last line is only the count of that reason's repeats, which says
  // nothing on its own; empty otherwise.
  const std::string& ReasonBehindRepeats() const { return lastLineIsRepeat_ ? lastReason_ : kNone; }

 private:
  static inline const std::string kNone;
  bool diskFull_ = false;
  bool outputFailed_ = false;
  bool filterFailed_ = false;
  bool lastLineIsRepeat_ = false;
  std::string lastReason_;
};

// Whether a source that decodes to `decodedSeconds` of its `claimedSeconds` is much shorter than its
// container claims, as a partial download is: below 90% of the claim and at least a second short.
// The relative bound leaves alone the last frame's duration, a rate's rounding and sound that runs
// on past the picture (containers measure either); the second keeps a few frames of a short clip
// from counting.
bool MuchShorterThanClaimed(double claimedSeconds, double decodedSeconds);

// One notice line, without its line feed: the marker, the kind and the details.
std::string NoticeLine(std::string_view kind, std::string_view details);
// The details of kShorterThanClaimed: both durations in seconds with three decimals.
std::string ShorterDetails(double claimedSeconds, double decodedSeconds);

}  // namespace tools
