#include "support/run_outcome.h"

#include "protocol/tool_results.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {

void FfmpegErrors::Take(std::string_view line) {
  // ffmpeg's log folds a line said again into "    Last message repeated N times".
  lastLineIsRepeat_ = line.find("Last message repeated ") != std::string_view::npos && line.starts_with(' ');
  if (!lastLineIsRepeat_) lastReason_ = line;
  // ffmpeg words a system error with strerror, in the C locale of a program that sets none, as
  // this tool does not either.
  for (const int error : {ENOSPC, EDQUOT}) {
    if (line.find(std::strerror(error)) != std::string_view::npos) diskFull_ = true;
  }
  for (std::string_view failure :
       {"av_interleaved_write_frame(): ", "Error writing trailer of ", "Error closing file "}) {
    if (line.starts_with(failure)) outputFailed_ = true;
  }
  if (diskFull_) outputFailed_ = true;
  if (line.starts_with("[Parsed_")) filterFailed_ = true;
}

bool MuchShorterThanClaimed(double claimedSeconds, double decodedSeconds) {
  constexpr double kShareDecoded = 0.9;
  constexpr double kSecondsMissing = 1.0;
  return decodedSeconds < kShareDecoded * claimedSeconds && claimedSeconds - decodedSeconds >= kSecondsMissing;
}

std::string NoticeLine(std::string_view kind, std::string_view details) {
  return std::string(kToolNoticeMarker) + std::string(kind) + (details.empty() ? "" : " ") + std::string(details);
}

std::string ShorterDetails(double claimedSeconds, double decodedSeconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %.3f", claimedSeconds, decodedSeconds);
  return text;
}

}  // namespace tools
