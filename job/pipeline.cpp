// The stages of a conversion: the three tool stages, the frame stage that codes every frame into the
// output, the sound and the header, and the end that puts a complete file in the target's place.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <thread>

#include "container/container_header.h"
#include "container/mox_reader.h"
#include "container/mpeg_audio.h"
#include "job/conversion_job.h"
#include "job/job_messages.h"
#include "job/ordered_work.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

namespace {

constexpr std::size_t kSoundCopyBlock = 16384;

// Sound that goes on longer than this after the pictures end (a music clip whose video stops early)
// is kept, and told.
constexpr double kSoundLongerSeconds = 1;

// The progress of the frame stage counts its frames, the sound and the header.
constexpr std::uint64_t kStepsAfterFrames = 2;

// A frame's bitmap, read whole; nothing when it is missing. A file larger than any frame's bitmap
// is read only as far as needed to tell so.
struct FrameFile {
  std::vector<std::uint8_t> bytes;
  int error = 0;  // errno of a failed open or read; ENOENT when missing
};

FrameFile ReadFrameFile(const std::string& path) {
  FrameFile file;
  const ReadOnlyFile opened(path);
  std::string unreadable;
  const std::optional<std::uint64_t> size = opened.Size(unreadable);
  if (!size) {
    file.error = opened.OpenError() != 0 ? opened.OpenError() : EINVAL;
    return file;
  }
  file.bytes.resize(std::min<std::uint64_t>(*size, kLargestFrameBitmapBytes + 1));
  if (!opened.ReadAt(0, file.bytes)) file.error = errno != 0 ? errno : EIO;
  return file;
}

}  // namespace

ConversionJob::Step ConversionJob::Fail(const std::string& message) {
  observer_.OnMessage(message);
  return Step::kFailed;
}

// The cancel point after a tool run, then whether the tool could be started and succeeded.
ConversionJob::Step ConversionJob::AfterToolRun(const ToolRun& run, const ToolCommand& command,
                                                const std::string& failure) {
  if (CancelRequested()) return Step::kCancelled;
  if (!run.started) return Fail(ToolNotStartedMessage(command.program.substr(command.program.rfind(kPathSeparator) + 1),
                                                      request_.toolsFolder));
  if (!run.Succeeded()) return Fail(failure);
  for (const std::string& notice : run.notices) {
    if (const std::string line = ToolNoticeConsoleLine(notice); !line.empty()) observer_.OnConsoleLine(line);
    if (std::string warning = ToolNoticeMessage(notice); !warning.empty()) endMessages_.push_back(std::move(warning));
  }
  return Step::kDone;
}

// One of the three listened-to stages.
ConversionJob::Step ConversionJob::RunToolStage(Stage stage, const ToolCommand& command) {
  observer_.OnStage(stage);
  listener_->BeginStage();
  const ToolRun run = tools_.Run(command);
  listener_->EndStage();
  return AfterToolRun(run, command, StageFailedMessage(static_cast<int>(stage), run));
}

ConversionJob::Step ConversionJob::RunPipeline() {
  const std::string& source = request_.source;
  const std::size_t nameStart = source.rfind(kPathSeparator) + 1;
  for (const std::string& line : {source, source.substr(nameStart), source, source.substr(0, nameStart)}) {
    observer_.OnConsoleLine(line);
  }

  Step step = RunToolStage(Stage::kReduceVideo, ReduceVideoCommand(request_.toolsFolder, source));
  if (step != Step::kDone) return step;
  step = RunToolStage(Stage::kExtractSound, ExtractSoundCommand(request_.toolsFolder, source));
  if (step != Step::kDone) return step;
  if (Status recorded = files_.RecordFrameDump(); !recorded.Ok()) return Fail(recorded.Reason());
  step = RunToolStage(Stage::kDumpFrames, DumpFramesCommand(request_.toolsFolder, source));
  if (step != Step::kDone) return step;

  observer_.OnStage(Stage::kCodeFrames);
  ContainerHeader header;
  header.Clear();
  if (step = WriteAt(0, header.Bytes(), ContainerHeader::kSize); step != Step::kDone) return step;
  const int frameCount = static_cast<int>(FindFrameImages(files_.TempFolder()).size());
  const std::uint64_t steps = static_cast<std::uint64_t>(frameCount) + kStepsAfterFrames;
  observer_.OnProgress(0, steps);

  if (step = CodeFrames(frameCount); step != Step::kDone) return step;
  if (records_ < kFramesPerSecond) {
    observer_.OnConsoleLine("Error: Convert frames is too small, pls check!");
    return Fail(TooFewFramesMessage(records_));
  }
  std::FILE* output = files_.output();
  const long audioOffset = std::ftell(output);
  if (audioOffset < 0) return Fail(OutputWriteFailedMessage(request_.target, errno));
  if (static_cast<unsigned long>(audioOffset) > std::numeric_limits<std::uint32_t>::max()) {
    return Fail(kVideoTooLongMessage);
  }
  if (step = AppendSound(); step != Step::kDone) return step;
  observer_.OnProgress(steps - 1, steps);

  header.Fill(records_, kFramesPerSecond, static_cast<std::uint16_t>(filmWidth_), static_cast<std::uint16_t>(filmHeight_),
              static_cast<std::uint32_t>(audioOffset));
  if (step = WriteAt(0, header.Bytes(), ContainerHeader::kSize); step != Step::kDone) return step;
  if (step = Finish(); step != Step::kDone) return step;

  observer_.OnProgress(steps, steps);
  observer_.OnStage(Stage::kComplete);
  for (const std::string& message : endMessages_) observer_.OnMessage(message);
  return Step::kDone;
}

// A frame's two runs, one after the other, so that they keep to the core of the thread that waits
// for them.
ConversionJob::MadeFrame ConversionJob::MakeFrame(int frame) {
  MadeFrame made{frame, PaletteBitmapCommand(request_.toolsFolder, frame), TrueColorBitmapCommand(request_.toolsFolder, frame), {}, {}};
  made.paletteRun = tools_.Run(made.paletteCommand);
  made.trueColorRun = tools_.Run(made.trueColorCommand);
  return made;
}

// As many frames at once as the machine has cores, and at least two.
unsigned ConversionJob::FrameMakers() { return std::max(2u, std::thread::hardware_concurrency()); }

// A maker whose core another program takes holds back the others only once they are this far ahead.
unsigned ConversionJob::FramesAhead() { return 3 * FrameMakers(); }

// The bitmaps of the next frames are made on threads of their own while a frame is coded
// (FrameMakers, FramesAhead); the frames are still coded strictly in order. Whatever ends the stage early ends
// the runs in flight with it, and their files are the job's to remove.
ConversionJob::Step ConversionJob::CodeFrames(int frameCount) {
  const std::uint64_t steps = static_cast<std::uint64_t>(frameCount) + kStepsAfterFrames;
  OrderedWork<MadeFrame> made(frameCount, FrameMakers(), static_cast<int>(FramesAhead()),
                              [this](int frame) { return MakeFrame(frame); });
  for (int frame = 1; frame <= frameCount; ++frame) {
    if (const Step step = CodeFrame(made.Take(frame)); step != Step::kDone) {
      tools_.Cancel();
      return step;
    }
    observer_.OnProgress(static_cast<std::uint64_t>(frame), steps);
  }
  return Step::kDone;
}

ConversionJob::Step ConversionJob::CodeFrame(const MadeFrame& made) {
  const int frame = made.number;
  for (const auto& [run, command] : {std::pair{&made.paletteRun, &made.paletteCommand},
                                     std::pair{&made.trueColorRun, &made.trueColorCommand}}) {
    if (const Step step = AfterToolRun(*run, *command, FrameToolFailedMessage(frame, run->Reason())); step != Step::kDone) {
      return step;
    }
  }

  const std::string temp = files_.TempFolder() + kPathSeparator;
  const std::string palettePath = temp + FrameFileName(frame, kPaletteBitmapSuffix);
  const std::string trueColorPath = temp + FrameFileName(frame, kTrueColorBitmapSuffix);
  const FrameFile paletteBitmap = ReadFrameFile(palettePath);
  // The tool said it made the bitmap: without it the film would silently lose its frames from here.
  if (paletteBitmap.error != 0) return Fail(FrameBitmapMissingMessage(frame, palettePath));
  const FrameFile trueColorBitmap = ReadFrameFile(trueColorPath);
  if (trueColorBitmap.error != 0) observer_.OnConsoleLine("lack last frame compare");

  const FrameFaults faults =
      coder_.Code(paletteBitmap.bytes,
                  trueColorBitmap.error == 0 ? std::optional(std::span<const std::uint8_t>(trueColorBitmap.bytes)) : std::nullopt,
                  chunk_);
  // A bitmap the tool said was whole but that can't be read is no frame to leave out silently.
  for (const auto& [fault, bitCount, path] : {std::tuple{faults.palette, 8, &palettePath}, std::tuple{faults.trueColor, 24, &trueColorPath}}) {
    if (fault == BitmapFault::kNone) continue;
    observer_.OnConsoleLine(std::string(BitmapFaultConsoleText(fault, bitCount)));
    return Fail(FrameBitmapRefusedMessage(frame, *path, fault));
  }
  const IndexedFrame& coded = coder_.frame();
  if (records_ == 0) {
    filmWidth_ = coded.width;
    filmHeight_ = coded.height;
  } else if (coded.width != filmWidth_ || coded.height != filmHeight_) {
    return Fail(FrameSizeChangedMessage(frame, coded.width, coded.height, filmWidth_, filmHeight_));
  }
  if (std::fwrite(chunk_.data(), 1, chunk_.size(), files_.output()) != chunk_.size()) {
    return Fail(OutputWriteFailedMessage(request_.target, errno));
  }
  ++records_;
  for (const char* suffix : {kFrameImageSuffix, kPaletteBitmapSuffix, kTrueColorBitmapSuffix}) {
    unlink((temp + FrameFileName(frame, suffix)).c_str());
  }
  return Step::kDone;
}

// Appends the sound file the sound tool made: an empty one is a source without sound.
ConversionJob::Step ConversionJob::AppendSound() {
  const std::string soundPath = SoundPath(request_.source);
  const ReadOnlyFile sound(soundPath);
  std::string unreadable;
  const std::optional<std::uint64_t> length = sound.Size(unreadable);
  if (!length) {
    observer_.OnConsoleLine("Can't open the mp3 file: " + soundPath);
    // The job made the file before the tool ran, so a missing one vanished under the job.
    return Fail(sound.OpenError() == ENOENT ? SoundMissingMessage(soundPath) : SoundUnreadableMessage(soundPath, unreadable));
  }
  const ReadBytesAt read = [&sound](std::uint64_t at, std::span<std::uint8_t> into) { return sound.ReadAt(at, into); };
  // The tool ended well, yet a stream cut short would be appended as if whole.
  const MpegAudioSummary summary = SummariseMpegAudio(read, 0, *length);
  if (!summary.problem.empty()) return Fail(SoundBrokenMessage(soundPath, summary.problem));
  std::array<std::uint8_t, kSoundCopyBlock> block;
  for (std::uint64_t at = 0; at < *length;) {
    const auto part = std::span(block).first(std::min<std::uint64_t>(block.size(), *length - at));
    if (!sound.ReadAt(at, part)) return Fail(SoundUnreadableMessage(soundPath, ErrorReason(errno)));
    if (std::fwrite(part.data(), 1, part.size(), files_.output()) != part.size()) {
      return Fail(OutputWriteFailedMessage(request_.target, errno));
    }
    at += part.size();
  }
  return Step::kDone;
}

ConversionJob::Step ConversionJob::WriteAt(long offset, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* output = files_.output();
  if (std::fseek(output, offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, size, output) != size ||
      std::fflush(output) != 0 || std::fseek(output, 0, SEEK_END) != 0) {
    return Fail(OutputWriteFailedMessage(request_.target, errno));
  }
  return Step::kDone;
}

// Reads the finished file back as inspect does, and only then lets it take the target's place: a
// file the program's own reader refuses never replaces anything.
ConversionJob::Step ConversionJob::Finish() {
  if (std::fflush(files_.output()) != 0) return Fail(OutputWriteFailedMessage(request_.target, errno));
  const MoxInspection written = InspectMoxFile(files_.outputPath());
  if (!written.Complete()) return Fail(OutputReadBackFailedMessage(request_.target, written.problem));
  if (written.sound.seconds - written.PicturesSeconds() > kSoundLongerSeconds) {
    endMessages_.push_back(SoundLongerMessage(written.sound.seconds, written.PicturesSeconds()));
  }
  if (CancelRequested()) return Step::kCancelled;
  const Status moved = files_.MoveOutputOverTarget(request_.replace);
  if (moved.Ok()) return Step::kDone;
  observer_.OnMessage(moved.Reason());
  return request_.replace == ReplacePolicy::kKeepExisting && moved.Error() == EEXIST ? Step::kSkipped : Step::kFailed;
}
