#pragma once

// What the frame dump needs to know of its usual input, the reduced video (an AVI), read straight
// from the file's headers instead of from a run of ffprobe.

#include "support/ffmpeg.h"

#include <optional>
#include <string>

namespace tools {

// The facts of `path` when it is a RIFF AVI with a video stream whose headers state a frame count:
// readable, with video, and that count; nothing for any other file, which ffprobe then has to look at.
std::optional<MediaInfo> ReadAviVideoInfo(const std::string& path);

}  // namespace tools
