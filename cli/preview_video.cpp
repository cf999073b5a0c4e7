/*
 * Makes an H.264 preview video by running ffmpeg as a child process and writing raw RGB frames
 * into its standard input through a pipe. When a sound file is given, its MP3 stream is copied in
 * beside the video. Start builds the command and spawns ffmpeg, Add writes frames in number order,
 * and Finish pads to the frame count. Every failure goes through End, which closes the pipe, waits
 * for ffmpeg and reports a nonzero exit.
 */
#include "cli/preview_video.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/process.h"

namespace {

// ffmpeg reads any name with a colon as a protocol; "file:" keeps names as they are.
std::string FileUrl(const std::string& path) { return "file:" + path; }

}  // namespace

PreviewVideo::~PreviewVideo() {
  // The failure passed here is dropped; the call only closes the pipe and reaps a process still
  // running.
  if (process_ > 0) (void)End(CliStatus::Failure("abandoned"));
}

CliStatus PreviewVideo::Start(const std::string& path, std::size_t width, std::size_t height, unsigned framesPerSecond,
                           const Sound* sound) {
  const std::optional<std::string> ffmpeg = FindOnPath("ffmpeg");
  if (!ffmpeg) return CliStatus::Failure("can't make the preview: no ffmpeg in PATH's absolute folders");
  path_ = path;
  // The last frame starts out black at full size, so places before the first added frame are
  // filled with black.
  last_ = {width, height, std::vector<std::uint8_t>(width * height * 3, 0)};
  std::vector<std::string> arguments = {"-nostdin",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "rawvideo",
                                        "-pixel_format",
                                        "rgb24",
                                        "-video_size",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-framerate",
                                        std::to_string(framesPerSecond),
                                        "-i",
                                        "pipe:0"};
  // -skip_initial_bytes makes ffmpeg start reading the MP3 at the sound's offset inside the file.
  // The video comes from input 0 and the audio from input 1, and the audio is copied without
  // re-encoding.
  if (sound != nullptr) {
    arguments.insert(arguments.end(), {"-f", "mp3", "-skip_initial_bytes", std::to_string(sound->offset), "-i",
                                       FileUrl(sound->file), "-map", "0:v:0", "-map", "1:a:0", "-c:a", "copy"});
  }
  // yuv420p, which every player takes, needs even sizes.
  arguments.insert(arguments.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-crf", "16",
                                     "-pix_fmt", "yuv420p", "-movflags", "+faststart", FileUrl(path)});

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    return End(CliStatus::Failure(std::string("can't make a pipe for ffmpeg: ") + std::strerror(errno)));
  }
  // The read end is closed in this process when Start returns, leaving only ffmpeg holding it.
  // Closing input_ then gives ffmpeg the end of its input.
  const UniqueFd readEnd(pipeEnds[0]);
  input_.Reset(pipeEnds[1]);
  // Ending with this program, however it ends, as the tools' ffmpeg does.
  process_ = SpawnProcess(*ffmpeg, arguments, {.descriptors = {{readEnd.Get(), STDIN_FILENO}}, .endWithParent = true});
  if (process_ < 0) return End(CliStatus::Failure("can't start " + *ffmpeg + ": " + std::strerror(errno)));
  return {};
}

CliStatus PreviewVideo::Write(const RgbImage& frame) {
  std::size_t done = 0;
  // write may take only part of the frame, so the loop goes on from where it stopped.
  while (done < frame.pixels.size()) {
    const ssize_t wrote = write(input_.Get(), frame.pixels.data() + done, frame.pixels.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // ffmpeg gone: this program ignores SIGPIPE, so the write fails.
    if (wrote < 0) return End(CliStatus::Failure(std::string("ffmpeg stopped taking frames: ") + std::strerror(errno)));
    done += static_cast<std::size_t>(wrote);
  }
  ++sent_;
  return {};
}

CliStatus PreviewVideo::Add(std::size_t number, const RgbImage& frame) {
  // Numbers count from 1 and gaps are filled with the last frame. With 3 frames sent, adding
  // number 6 repeats the last frame twice, then writes frame 6.
  while (sent_ + 1 < number) {
    if (CliStatus written = Write(last_); !written.Ok()) return written;
  }
  last_ = frame;
  return Write(frame);
}

CliStatus PreviewVideo::Finish(std::size_t frameCount) {
  // Once a failure has ended the process, process_ is -1 and the padding is skipped.
  while (process_ > 0 && sent_ < frameCount) {
    if (CliStatus written = Write(last_); !written.Ok()) return written;
  }
  return End({});
}

CliStatus PreviewVideo::End(CliStatus failure) {
  // The pipe must be closed before waiting, or ffmpeg would keep waiting for frames and never
  // exit. A failure passed in is kept over ffmpeg's own exit status.
  input_.Reset();
  const int status = process_ > 0 ? WaitForProcess(process_) : -1;
  process_ = -1;
  if (failure.Ok() && status != 0) failure = CliStatus::Failure("ffmpeg could not make " + path_);
  return failure;
}
