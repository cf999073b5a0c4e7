// mplayer.exe: writes every frame of a video as temp/%08d.jpg under the current directory, numbered
// from 1, in MPlayer's command-line syntax (-vo jpeg): ffmpeg decodes the frames, and each is written
// as the most faithful baseline JPEG libjpeg makes (support/jpeg_encoder.h).

#include "platform/unique_fd.h"
#include "support/arguments.h"
#include "support/avi_headers.h"
#include "support/ffmpeg.h"
#include "support/jpeg_encoder.h"
#include "support/progress_reporter.h"
#include "support/tool_start.h"
#include "support/whole_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* kToolName = "mplayer.exe";
constexpr const char* kFrameFolder = "temp";

// A frame image name: eight digits and ".jpg".
bool IsFrameImageName(const std::string& name) {
  constexpr std::size_t kDigits = 8;
  return name.size() == kDigits + 4 && name.compare(kDigits, 4, ".jpg") == 0 &&
         std::all_of(name.begin(), name.begin() + kDigits,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Makes the frame folder. Frame images already in it would be counted with this film's, and they may
// be someone's own files: the dump refuses to mix with them rather than delete or overwrite them.
bool PrepareFrameFolder() {
  if (mkdir(kFrameFolder, 0777) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: cannot create the folder %s: %s\n", kToolName, kFrameFolder, std::strerror(errno));
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(kFrameFolder, error)) {
    std::fprintf(stderr, "%s: %s exists and is not a folder\n", kToolName, kFrameFolder);
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(kFrameFolder, error)) {
    if (IsFrameImageName(entry.path().filename().string())) {
      std::fprintf(stderr, "%s: %s already holds frame images (%s); remove them first\n", kToolName,
                   kFrameFolder, entry.path().filename().c_str());
      return false;
    }
  }
  return true;
}

// Writes the frame images one after another, numbered from 1, and keeps the first failure. ffmpeg
// decodes the next frames meanwhile, which takes longer than writing one.
class FrameImages {
 public:
  // Writes the next frame's image; false, with the failure kept, when it cannot.
  bool Write(const tools::RgbPicture& picture) {
    char name[32];
    std::snprintf(name, sizeof name, "%s/%08lld.jpg", kFrameFolder, static_cast<long long>(written_ + 1));
    std::string refused;
    const std::optional<std::vector<std::uint8_t>> bytes = tools::EncodeJpeg(picture, refused);
    if (!bytes) return Fail(kToolFailed, std::string("cannot make ") + name + ": " + refused);
    UniqueFd file(open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    // The close counts too: a file system may report a full disk only there.
    if (!file.Valid() || !tools::WriteAll(file.Get(), *bytes) || close(file.Release()) != 0) {
      const int error = errno;
      return Fail(error == ENOSPC || error == EDQUOT ? kToolDiskFull : kToolFailed,
                  std::string("cannot write ") + name + ": " + std::strerror(error));
    }
    ++written_;
    return true;
  }

  std::int64_t written() const { return written_; }
  // The exit status of the first failure, 0 while there is none, and what it was.
  int failureStatus() const { return failureStatus_; }
  const std::string& failure() const { return failure_; }

 private:
  bool Fail(int status, std::string failure) {
    failureStatus_ = status;
    failure_ = std::move(failure);
    return false;
  }

  std::int64_t written_ = 0;
  int failureStatus_ = 0;
  std::string failure_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<tools::MplayerArguments> arguments = tools::StartTool(kToolName, argc, argv, tools::ParseMplayerArguments);
  if (!arguments) return kToolUsage;
  const std::optional<tools::FfmpegPrograms> programs = tools::FindFfmpeg(kToolName);
  if (!programs) return 1;
  if (!PrepareFrameFolder()) return 1;

  // The input is nearly always the reduced video, whose own headers say all the dump needs faster
  // than a run of ffprobe.
  std::optional<tools::MediaInfo> aviInfo = tools::ReadAviVideoInfo(arguments->input);
  const tools::MediaInfo info = aviInfo ? *std::move(aviInfo) : tools::ProbeMedia(*programs, arguments->input);
  if (info.readable && !info.hasVideo) {
    std::fprintf(stderr, "%s: %s has no video stream; no frames written\n", kToolName,
                 arguments->input.c_str());
    return 1;
  }
  // The converter makes each frame's bitmaps as soon as it hears the frame's image is whole.
  tools::ProgressReporter reporter(std::chrono::milliseconds(20));
  const std::int64_t expected = info.VideoFrameCount();
  FrameImages images;
  std::string unread;
  // Every frame as it was decoded: none dropped or repeated for its time.
  const int status = tools::DecodePictures(
      *programs, {"-i", tools::MediaPath(arguments->input), "-map", "0:v:0", "-fps_mode", "passthrough"},
      [&](const tools::RgbPicture& picture) {
        if (!images.Write(picture)) return false;
        reporter.Report(images.written(), expected);
        return true;
      },
      unread);
  // What stopped the dump early is told rather than the end it gave ffmpeg.
  if (images.failureStatus() != 0) {
    std::fprintf(stderr, "%s: %s\n", kToolName, images.failure().c_str());
    return images.failureStatus();
  }
  if (!unread.empty()) {
    std::fprintf(stderr, "%s: %s\n", kToolName, unread.c_str());
    return kToolFailed;
  }
  if (status != 0) return status;
  reporter.Finish(std::max(expected, images.written()));
  return 0;
}
