#include "job/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "job/tool_runner.h"
#include "platform/process.h"

namespace {

// Bytes per second of film. The reduced video, the frame images and the output take at most 79, 160
// and 65 KB/s of the bench's clips (a camera's film, a test pattern, a slow gradient); these are half
// as much again, for a film of finer grain and the files' last blocks.
constexpr double kReducedVideoRate = 120e3;
constexpr double kFrameImagesRate = 240e3;
constexpr double kOutputRate = 100e3;
// The sound at 32 kbit/s, and the sound tool's own file of it: 24 000 samples a second as 32-bit floats.
constexpr double kSoundRate = 4e3;
constexpr double kKeptSoundRate = 96e3;
// A frame's two bitmaps, of 20 and 58 KB at the player's size.
constexpr std::uint64_t kFrameBitmapsBytes = 80'000;

std::uint64_t Bytes(double rate, double seconds) { return static_cast<std::uint64_t>(std::ceil(rate * seconds)); }

struct FileSystem {
  dev_t device = 0;
  std::uint64_t available = 0;  // to an ordinary user, as the tools run
};

std::optional<FileSystem> FileSystemOf(const std::string& folder) {
  struct stat status;
  struct statvfs space;
  if (stat(folder.c_str(), &status) != 0 || statvfs(folder.c_str(), &space) != 0) return std::nullopt;
  return FileSystem{status.st_dev, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize};
}

}  // namespace

std::optional<double> FilmSeconds(ToolRunner& tools, const std::string& source) {
  const std::optional<std::string> ffprobe = FindOnPath("ffprobe");
  if (!ffprobe) return std::nullopt;
  // Quiet, and the one line of its answer on its standard error, which the tool runner keeps.
  const ToolRun run = tools.Run({*ffprobe,
                                 {"-v", "quiet", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", "-o",
                                  "pipe:2", source},
                                 {}});
  if (!run.Succeeded()) return std::nullopt;
  double seconds = 0;
  const std::string& answer = run.lastErrorLine;
  const std::from_chars_result read = std::from_chars(answer.data(), answer.data() + answer.size(), seconds);
  if (read.ec != std::errc() || read.ptr != answer.data() + answer.size() || !(seconds > 0)) return std::nullopt;
  return seconds;
}

SpaceNeeded SpaceNeededFor(double seconds, unsigned framesWithBitmaps) {
  const std::uint64_t reduced = Bytes(kReducedVideoRate, seconds) + Bytes(kSoundRate, seconds);
  const std::uint64_t kept = Bytes(kKeptSoundRate, seconds);
  // The frame images go as the output grows, so the work folder holds at most the more of the two.
  const std::uint64_t work = std::max(Bytes(kFrameImagesRate, seconds), Bytes(kOutputRate, seconds)) +
                             framesWithBitmaps * kFrameBitmapsBytes;
  return {reduced + kept, work, reduced + std::max(kept, work)};
}

Status SpaceShortfall(const SpaceNeeded& needed, const std::string& sourceFolder, const std::string& workFolder) {
  const std::optional<FileSystem> besideSource = FileSystemOf(sourceFolder);
  const std::optional<FileSystem> work = FileSystemOf(workFolder);
  // A folder that can't be looked at is told by whatever fails to write there.
  if (!besideSource || !work) return {};
  const auto lacking = [](std::vector<std::string> folders, std::uint64_t bytes, std::uint64_t available) {
    return Report{.code = ReportCode::kDiskSpaceLacking, .names = std::move(folders), .needed = bytes, .available = available};
  };
  if (besideSource->device == work->device) {
    if (needed.onOneFileSystem <= work->available) return {};
    return lacking(sourceFolder == workFolder ? std::vector<std::string>{sourceFolder}
                                              : std::vector<std::string>{sourceFolder, workFolder},
                   needed.onOneFileSystem, work->available);
  }
  std::vector<Report> shortfalls;
  if (needed.besideSource > besideSource->available) {
    shortfalls.push_back(lacking({sourceFolder}, needed.besideSource, besideSource->available));
  }
  if (needed.inWorkFolder > work->available) shortfalls.push_back(lacking({workFolder}, needed.inWorkFolder, work->available));
  if (shortfalls.empty()) return {};
  if (shortfalls.size() == 1) return shortfalls.front();
  return Report{.code = ReportCode::kThingsInTheWay, .parts = std::move(shortfalls)};
}
