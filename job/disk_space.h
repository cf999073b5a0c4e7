#pragma once

// Whether the disks have room for what a job makes, told before any tool runs. The film's length,
// which ffprobe reads from the source's container, gives the most the job's files take at once: the
// reduced video, the sound and the sound tool's own file beside the source; the frame images, the
// bitmaps of the frames in flight and the unfinished output in the work folder.

#include <cstdint>
#include <optional>
#include <string>

#include "job/status.h"

class ToolRunner;

// The film's length in seconds as its container states it, read by the ffprobe on PATH through the
// job's tools, so that a cancel ends it too; nothing when there is no ffprobe, or it says nothing (a
// source that is no film, or one that states no length).
std::optional<double> FilmSeconds(ToolRunner& tools, const std::string& source);

// What the job's files take at most, in bytes, for a film of `seconds` of which up to `framesWithBitmaps`
// frames have their bitmaps on the disk at once.
struct SpaceNeeded {
  std::uint64_t besideSource = 0;
  std::uint64_t inWorkFolder = 0;
  // Both on one file system: the sound tool's file is gone before the frame images come.
  std::uint64_t onOneFileSystem = 0;
};
SpaceNeeded SpaceNeededFor(double seconds, unsigned framesWithBitmaps);

// The refusal, naming each folder whose file system lacks the room with what the job needs there and
// what is free; none when both have room.
Status SpaceShortfall(const SpaceNeeded& needed, const std::string& sourceFolder, const std::string& workFolder);
