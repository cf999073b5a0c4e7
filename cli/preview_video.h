#pragma once

// An ordinary video of a film, to watch on the desktop: its frames at their own rate and its sound
// from the same file, put together by ffmpeg.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "cli/cli_status.h"
#include "cli/frame_images.h"
#include "platform/unique_fd.h"

class PreviewVideo {
 public:
  struct Sound {
    std::string file;  // the film itself; the sound is read from `offset` on
    std::uint64_t offset = 0;
  };

  PreviewVideo() = default;
  // An unfinished video is abandoned: ffmpeg's input ends and ffmpeg is waited for.
  ~PreviewVideo();
  PreviewVideo(const PreviewVideo&) = delete;
  PreviewVideo& operator=(const PreviewVideo&) = delete;

  // Starts ffmpeg writing the video into `path`, a new file of the caller's, which the caller removes
  // when the video fails. ffmpeg is the one in PATH's absolute folders, as the tools' is. Without
  // sound the video is silent.
  CliStatus Start(const std::string& path, std::size_t width, std::size_t height, unsigned framesPerSecond,
               const Sound* sound);
  // Frame `number` (from 1). A frame that couldn't be decoded shows the one before it, so that the
  // pictures keep their time against the sound.
  CliStatus Add(std::size_t number, const RgbImage& frame);
  // Holds the last picture up to frame `frameCount` and lets ffmpeg finish the file.
  CliStatus Finish(std::size_t frameCount);

 private:
  CliStatus Write(const RgbImage& frame);
  // Lets ffmpeg end; `failure`, or else ffmpeg's own.
  CliStatus End(CliStatus failure);

  std::string path_;
  pid_t process_ = -1;
  UniqueFd input_;  // ffmpeg's standard input
  std::size_t sent_ = 0;
  RgbImage last_;
};
