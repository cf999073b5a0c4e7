#include "job/pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "codec/bitmap_input.h"
#include "codec/frame_encoder.h"
#include "container/mpeg_audio.h"
#include "job/job_files.h"
#include "job/job_messages.h"
#include "job/job_state.h"
#include "job/progress_listener.h"
#include "job/stage_text.h"
#include "job/tool_commands.h"
#include "job/tool_runner.h"
#include "platform/console.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/progress_bar.h"
#include "platform/read_only_file.h"

namespace {

enum class Step { kDone, kFailed, kCancelled };

constexpr std::size_t kSoundCopyBlock = 16384;

std::string JobTarget() { return CurrentJobFiles().target; }

void ShowWriteFailure(int error) { ShowMessageBox(OutputWriteFailedMessage(JobTarget(), error)); }

// The cancel point after a tool run, then whether the tool could be started and succeeded; a failure
// is shown with `failureMessage` made from the tool's own reason.
Step AfterToolRun(const ToolRun& run, const char* toolName,
                  const std::function<std::string(const std::string& reason)>& failureMessage) {
  if (g_cancelRequested) return Step::kCancelled;
  if (!run.started) {
    ShowMessageBox(ToolNotStartedMessage(toolName, ToolsFolder()));
    return Step::kFailed;
  }
  if (!run.Succeeded()) {
    ShowMessageBox(failureMessage(run.Reason()));
    return Step::kFailed;
  }
  return Step::kDone;
}

// One of the three listened-to stages. The first stage's listener has been opened by the caller;
// a later one that can't be opened only costs that stage's progress display.
Step RunToolStage(int stage, const std::string& commandLine, const char* toolName) {
  if (stage > 0) (void)StartProgressListener();
  BeginToolStage(stage);
  const ToolRun run = RunTool(commandLine);
  StopProgressListener();
  return AfterToolRun(run, toolName, [stage](const std::string& reason) { return StageFailedMessage(stage, reason); });
}

void AnnounceStage(WPARAM stage) {
  SendMessage(FindWindowByCaption(kMainWindowCaption), WM_CONVERT_STAGE, stage, 0);
}

void PrintSourceLines(const std::string& source) {
  const std::size_t separator = source.rfind(kPathSeparator);
  const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  std::printf("%s\n%s\n%s\n%s\n", source.c_str(), source.c_str() + nameStart, source.c_str(),
              source.substr(0, nameStart).c_str());
}

struct FrameStageResult {
  Step step = Step::kDone;
  std::uint32_t records = 0;
  // The size of this job's first coded frame; the header carries it.
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

void DeleteFrameFiles(int frameNumber) {
  for (const char* suffix : {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix}) {
    unlink(FrameFileName(frameNumber, suffix).c_str());
  }
}

// Codes the frame from its open bitmaps and closes them. False when the output could not be written.
bool CodeFrame(std::FILE* output, FrameStageResult& result) {
  if (EncodeFrame()) {
    if (result.records++ == 0) {
      result.width = static_cast<std::uint16_t>(g_frameWidth);
      result.height = static_cast<std::uint16_t>(g_frameHeight);
    }
  }
  const int error = errno;
  std::fclose(g_paletteBitmapFile);
  g_paletteBitmapFile = nullptr;
  if (g_trueColorBitmapFile != nullptr) std::fclose(g_trueColorBitmapFile);
  g_trueColorBitmapFile = nullptr;
  if (std::ferror(output)) {
    ShowWriteFailure(error);
    return false;
  }
  return true;
}

Step AfterBitmapToolRun(const ToolRun& run, int frame) {
  return AfterToolRun(run, kBitmapToolName,
                      [frame](const std::string& reason) { return FrameToolFailedMessage(frame, reason); });
}

FrameStageResult CodeFrames(std::FILE* output, int frameCount) {
  FrameStageResult result;
  for (int frame = 1; frame <= frameCount; ++frame) {
    // The two runs read the same picture and write different files: they run side by side.
    const auto [paletteRun, trueColorRun] = RunToolPair(PaletteBitmapCommand(frame), TrueColorBitmapCommand(frame));
    result.step = AfterBitmapToolRun(paletteRun, frame);
    if (result.step != Step::kDone) return result;
    result.step = AfterBitmapToolRun(trueColorRun, frame);
    if (result.step != Step::kDone) return result;

    const std::string paletteBitmap = FrameFileName(frame, kPaletteBitmapSuffix);
    g_paletteBitmapFile = std::fopen(paletteBitmap.c_str(), "rbe");
    // The tool said it made the bitmap: without it the film would silently lose its frames from here.
    if (g_paletteBitmapFile == nullptr) {
      ShowMessageBox(FrameBitmapMissingMessage(frame, paletteBitmap));
      result.step = Step::kFailed;
      return result;
    }
    g_trueColorBitmapFile = std::fopen(FrameFileName(frame, kTrueColorBitmapSuffix).c_str(), "rbe");
    if (g_trueColorBitmapFile == nullptr) std::printf("lack last frame compare\n");
    if (!CodeFrame(output, result)) {
      result.step = Step::kFailed;
      return result;
    }
    g_progressBar.Send(PBM_DELTAPOS, 1, 0);
    DeleteFrameFiles(frame);
  }
  return result;
}

// Appends the sound file the sound tool made: an empty one is a source without sound. False, with
// the reason shown, when the sound is missing, not whole MPEG audio frames, or could not be copied.
bool AppendSound(std::FILE* output, const std::string& source) {
  const std::string soundPath = SoundPath(source);
  const ReadOnlyFile sound(soundPath);
  std::string unreadable;
  const std::optional<std::uint64_t> length = sound.Size(unreadable);
  if (!length) {
    std::printf("Can't open the mp3 file: %s\n", soundPath.c_str());
    WaitForKeyPress();
    // The job made the file before the tool ran, so a missing one vanished under the job.
    ShowMessageBox(sound.OpenError() == ENOENT ? SoundMissingMessage(soundPath)
                                               : SoundUnreadableMessage(soundPath, unreadable));
    return false;
  }
  const ReadBytesAt read = [&sound](std::uint64_t at, std::span<std::uint8_t> into) { return sound.ReadAt(at, into); };
  // The tool ended well, yet a stream cut short would be appended as if whole.
  const MpegAudioSummary summary = SummariseMpegAudio(read, 0, *length);
  if (!summary.problem.empty()) {
    ShowMessageBox(SoundBrokenMessage(soundPath, summary.problem));
    return false;
  }
  std::array<std::uint8_t, kSoundCopyBlock> block;
  for (std::uint64_t at = 0; at < *length;) {
    const auto part = std::span(block).first(std::min<std::uint64_t>(block.size(), *length - at));
    if (!sound.ReadAt(at, part)) {
      ShowMessageBox(SoundUnreadableMessage(soundPath, ErrorReason(errno)));
      return false;
    }
    if (std::fwrite(part.data(), 1, part.size(), output) != part.size()) {
      ShowWriteFailure(errno);
      return false;
    }
    at += part.size();
  }
  g_progressBar.Send(PBM_DELTAPOS, 1, 0);
  return true;
}

bool WriteAt(std::FILE* output, long offset, const std::uint8_t* bytes, std::size_t size) {
  if (std::fseek(output, offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, size, output) != size ||
      std::fflush(output) != 0) {
    ShowWriteFailure(errno);
    return false;
  }
  return true;
}

// Closes the finished output, on disk for good before it takes the target's place, so that a crash
// leaves either the old target or the whole new file there.
Step MoveOutputIntoPlace() {
  std::FILE* output = g_outputFile;
  bool written = std::fflush(output) == 0 && fsync(fileno(output)) == 0;
  int error = errno;
  if (CloseOutputFile() != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ShowWriteFailure(error);
    return Step::kFailed;
  }
  if (g_cancelRequested) return Step::kCancelled;
  if (!MoveOutputOverTarget()) {
    ShowMessageBox(OutputNotMovedMessage(JobTarget(), errno));
    return Step::kFailed;
  }
  return Step::kDone;
}

PipelineEnd EndOf(Step step) {
  return step == Step::kCancelled ? PipelineEnd::kCancelled : PipelineEnd::kFailed;
}

}  // namespace

PipelineEnd RunPipeline(const std::string& source) {
  if (!StartProgressListener()) {
    ShowMessageBox(kProgressPortBusyMessage);
    return PipelineEnd::kFailed;
  }
  PrintSourceLines(source);

  Step step = RunToolStage(0, ReduceVideoCommand(source), kVideoToolName);
  if (step != Step::kDone) return EndOf(step);
  step = RunToolStage(1, ExtractSoundCommand(source), kVideoToolName);
  if (step != Step::kDone) return EndOf(step);

  const std::string workDirectory = CurrentJobFiles().workDirectory;
  std::error_code ignored;
  RecordFrameDumpStart(std::filesystem::exists(TempFolderOf(workDirectory), ignored));
  step = RunToolStage(2, DumpFramesCommand(source), kFrameDumpToolName);
  if (step != Step::kDone) return EndOf(step);

  AnnounceStage(kFrameStage);
  std::FILE* output = g_outputFile;
  g_containerHeader.Clear();
  if (!WriteAt(output, 0, g_containerHeader.Bytes(), ContainerHeader::kSize)) return PipelineEnd::kFailed;
  // The job never changes the current directory, so the folder it started in is the work folder.
  g_workDirectory = workDirectory;
  std::vector<int> frameNumbers = FindFrameImages(TempFolderOf(g_workDirectory));
  const int frameCount = static_cast<int>(frameNumbers.size());
  RecordFrameNumbers(std::move(frameNumbers));
  g_progressBar.Send(PBM_SETRANGE, 0, static_cast<LPARAM>(((frameCount + 2) & 0xFFFF) << 16));
  g_progressBar.Send(PBM_SETPOS, 0, 0);

  const FrameStageResult frames = CodeFrames(output, frameCount);
  if (frames.step == Step::kCancelled) return PipelineEnd::kCancelled;
  // Freed at every other end, so the next job's first frame is never compared with this job's last.
  ReleaseFrameBuffers();
  if (frames.step == Step::kFailed) return PipelineEnd::kFailed;

  if (frames.records < g_framesPerSecond) {
    std::printf("Error: Convert frames is too small, pls check!\n");
    ShowMessageBox(TooFewFramesMessage(frames.records));
    return PipelineEnd::kFailed;
  }

  const long audioOffset = std::ftell(output);
  if (audioOffset < 0) {
    ShowWriteFailure(errno);
    return PipelineEnd::kFailed;
  }
  if (static_cast<unsigned long>(audioOffset) > std::numeric_limits<std::uint32_t>::max()) {
    ShowMessageBox(kVideoTooLongMessage);
    return PipelineEnd::kFailed;
  }
  if (!AppendSound(output, source)) return PipelineEnd::kFailed;

  g_containerHeader.Fill(frames.records, g_framesPerSecond, frames.width, frames.height,
                         static_cast<std::uint32_t>(audioOffset));
  if (!WriteAt(output, 0, g_containerHeader.Bytes(), ContainerHeader::kSize)) return PipelineEnd::kFailed;
  step = MoveOutputIntoPlace();
  if (step != Step::kDone) return EndOf(step);

  g_progressBar.Send(PBM_SETPOS, static_cast<WPARAM>(frameCount + 2), 0);
  AnnounceStage(kCompleteStage);
  return PipelineEnd::kComplete;
}
