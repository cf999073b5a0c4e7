#include "job/conversion_job.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>
#include <new>
#include <span>
#include <sstream>
#include <system_error>

#include "container/container_header.h"
#include "container/mox_reader.h"
#include "container/mpeg_audio.h"
#include "job/frame_stage.h"
#include "job/preflight.h"
#include "job/tool_commands.h"
#include "platform/path.h"
#include "platform/read_only_file.h"
#include "protocol/tool_results.h"

namespace {

constexpr std::size_t kSoundCopyBlock = 16384;

// Sound that goes on longer than this after the pictures end (a music clip whose video stops early)
// is kept, and told.
constexpr double kSoundLongerSeconds = 1;

// The failure of a tool stage, by its cause: a signal, a full disk, a source that is no video (the
// first stage's tool fails on little else), or the tool's own reason.
Report StageFailure(Stage stage, const ToolRun& run) {
  Report report{.code = ReportCode::kToolFailed, .reason = run.lastErrorLine, .exitStatus = run.exitStatus, .stage = stage};
  if (run.exitStatus > 128) {
    report.code = ReportCode::kToolKilled;
    report.reason.clear();
  } else if (run.exitStatus == kToolDiskFull) {
    report.code = ReportCode::kToolDiskFull;
  } else if (stage == Stage::kReduceVideo && (run.exitStatus == kToolNotVideo || run.exitStatus == kToolFailed)) {
    report.code = ReportCode::kSourceNotVideo;
  }
  return report;
}

// A notice of a tool's run that ended well (protocol/tool_results.h) as a report; none for a kind no
// report tells.
std::optional<Report> NoticeReport(std::string_view notice) {
  std::istringstream details{std::string(notice)};
  std::string kind;
  details >> kind;
  if (kind == kShorterThanClaimed) {
    std::string claimed, decoded;
    details >> claimed >> decoded;
    return Report{.code = ReportCode::kShorterThanClaimed, .names = {claimed, decoded}};
  }
  if (kind == kSoundTrackTaken) {
    std::string number, count, language, title;
    details >> number >> count >> language;
    std::getline(details >> std::ws, title);
    return Report{.code = ReportCode::kSoundTrackTaken, .names = {number, count, language, title}};
  }
  if (kind == kColoursUnconverted) {
    std::string reason, detail;
    details >> reason;
    std::getline(details >> std::ws, detail);
    return Report{.code = reason == kColoursDolbyVision ? ReportCode::kColoursDolbyVision : ReportCode::kColoursUnknown,
                  .reason = detail};
  }
  return std::nullopt;
}

// Seconds with one decimal, as the warnings tell them.
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

}  // namespace

ConversionJob::ConversionJob(JobRequest request, JobObserver& observer)
    : request_(std::move(request)), observer_(observer), files_(request_.WorkFolder()), tools_(request_.WorkFolder()) {}

void ConversionJob::Cancel() {
  // The flag goes up before the kill: a wait for a tool returns because of the kill, and the test
  // right after it must see the flag.
  cancelled_ = true;
  tools_.Cancel();
}

void ConversionJob::Abort(Report failure) {
  {
    std::lock_guard lock(abortMutex_);
    // What a cancel killed is no failure; and the first failure is the one told.
    if (cancelled_ || abort_) return;
    abort_ = std::move(failure);
  }
  tools_.Cancel();
}

ConversionJob::Step ConversionJob::Fail(Report failure) {
  {
    std::lock_guard lock(abortMutex_);
    if (!abort_ && cancelled_) return Step::kCancelled;
    // A failure that came first on another thread is what ended the job.
    if (!abort_) abort_ = std::move(failure);
    failure = *abort_;
  }
  // Whatever else runs ends with the job.
  tools_.Cancel();
  observer_.OnReport(failure);
  failure_ = std::move(failure);
  return Step::kFailed;
}

ConversionJob::Step ConversionJob::CancelPoint() {
  std::optional<Report> failure;
  {
    std::lock_guard lock(abortMutex_);
    if (!abort_) return cancelled_ ? Step::kCancelled : Step::kDone;
    failure = abort_;
  }
  return Fail(*failure);
}

ConversionJob::Step ConversionJob::Checked(Status status) {
  return status.Ok() ? CancelPoint() : Fail(status.Failure());
}

void HeldProgress::Take(std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(mutex_);
  last_ = {done, total};
  if (show_) show_(done, total);
}

void HeldProgress::Show(ProgressListener::ReportHandler show) {
  std::lock_guard lock(mutex_);
  show_ = std::move(show);
  if (last_) show_(last_->first, last_->second);
}

void ConversionJob::Notice(Report notice) {
  observer_.OnReport(notice);
  notices_.push_back(std::move(notice));
}

JobResult ConversionJob::Run() {
  Preflight preflight(request_, files_, tools_);
  Step step = Checked(preflight.CheckRequest());
  if (step == Step::kDone) {
    // Held from here to the end, so that a second conversion is refused at every moment of this one.
    // A report that can never come must not hold the job.
    listener_ = std::make_unique<ProgressListener>([this] { Abort({.code = ReportCode::kListenerFailed}); });
    switch (listener_->state()) {
      case ProgressListener::State::kListening: break;
      case ProgressListener::State::kPortTaken: step = Fail({.code = ReportCode::kConversionRunning}); break;
      case ProgressListener::State::kNoThread: step = Fail({.code = ReportCode::kThreadNotStarted}); break;
    }
  }
  if (step == Step::kDone) {
    try {
      // What was cleared of an interrupted job is told before anything that stops this one.
      std::vector<Report> recovered;
      const Status claimed = preflight.Claim(recovered);
      for (Report& notice : recovered) Notice(std::move(notice));
      step = Checked(claimed);
      if (step == Step::kDone) step = Checked(preflight.CheckSpace(FrameStage::FramesAhead()));
      if (step == Step::kDone) step = RunStages();
    } catch (const std::bad_alloc&) {
      tools_.Cancel();
      step = Fail({.code = ReportCode::kOutOfMemory});
    } catch (const std::system_error&) {
      // A thread that could not be started.
      tools_.Cancel();
      step = Fail({.code = ReportCode::kThreadNotStarted});
    }
  }
  files_.Release();
  // Nothing of the job reports once it has ended.
  listener_.reset();
  JobResult result{.failure = failure_, .notices = notices_};
  switch (step) {
    case Step::kDone: result.outcome = JobOutcome::kComplete; break;
    case Step::kCancelled: result.outcome = JobOutcome::kCancelled; break;
    case Step::kSkipped: result.outcome = JobOutcome::kSkipped; break;
    case Step::kFailed: result.outcome = JobOutcome::kFailed; break;
  }
  return result;
}

ConversionJob::ListenedTool ConversionJob::StartListened(const ToolCommand& command,
                                                         ProgressListener::ReportHandler onReport) {
  // Expected before it starts, so that no report of it comes before the listener knows of it.
  ListenedTool listened{nullptr, listener_->Expect(std::move(onReport))};
  listened.tool = tools_.Start(command);
  if (listened.tool->started()) listener_->Started(listened.ticket, listened.tool->pid());
  return listened;
}

Status ConversionJob::WaitListened(Stage stage, const ToolCommand& command, ListenedTool& listened) {
  const ToolRun run = tools_.Wait(*listened.tool);
  listener_->Forget(listened.ticket);
  if (!run.started) return ToolNotStartedReport(command);
  if (!run.Succeeded()) return StageFailure(stage, run);
  for (const std::string& notice : run.notices) {
    if (notice.starts_with(std::string(kBordersCropped) + " ")) {
      observer_.OnConsoleLine({.code = ConsoleCode::kBordersCropped, .details = notice.substr(kBordersCropped.size() + 1)});
    }
  }
  std::lock_guard lock(toolNoticesMutex_);
  toolNotices_.insert(toolNotices_.end(), run.notices.begin(), run.notices.end());
  return {};
}

ConversionJob::Step ConversionJob::RunStages() {
  const std::string& source = request_.source;
  const std::size_t nameStart = source.rfind(kPathSeparator) + 1;
  for (const std::string& line : {source, source.substr(nameStart), source, source.substr(0, nameStart)}) {
    observer_.OnConsoleLine({.code = ConsoleCode::kPath, .path = line});
  }

  // The sound tool reads only the source: it runs beside the video tool, and what the user sees keeps
  // the stages' order, the sound's progress shown once the video's stage has ended.
  observer_.OnStage(Stage::kReduceVideo);
  const ToolCommand videoCommand = ReduceVideoCommand(request_.toolsFolder, source);
  ListenedTool video = StartListened(videoCommand, [this](std::uint64_t current, std::uint64_t total) {
    observer_.OnProgress(current, total);
  });
  const ToolCommand soundCommand = ExtractSoundCommand(request_.toolsFolder, source);
  ListenedTool sound = StartListened(soundCommand, [this](std::uint64_t current, std::uint64_t total) {
    soundProgress_.Take(current, total);
  });
  // The sound's failure is told once the video's stage has ended well: a source no video tool can
  // read fails both, and is told as such.
  Status soundEnded;
  std::jthread soundWaiter([&] { soundEnded = WaitListened(Stage::kExtractSound, soundCommand, sound); });
  Step step = Checked(WaitListened(Stage::kReduceVideo, videoCommand, video));
  if (step == Step::kDone) {
    observer_.OnStage(Stage::kExtractSound);
    soundProgress_.Show([this](std::uint64_t current, std::uint64_t total) { observer_.OnProgress(current, total); });
    soundWaiter.join();
    step = Checked(soundEnded);
  }
  if (step != Step::kDone) return step;

  // The frames are made and coded while the dump writes them: the dump's reports tell which of its
  // images are whole.
  if (step = Checked(files_.OpenFrameFolder()); step != Step::kDone) return step;
  ContainerHeader header;
  header.Clear();
  if (step = WriteAt(0, header.Bytes(), ContainerHeader::kSize); step != Step::kDone) return step;
  FrameStage frames(request_.toolsFolder, files_, tools_,
                    {.onCoded = [this](int frame) { codingProgress_.Take(static_cast<std::uint64_t>(frame), 0); },
                     .onConsoleLine = [this](const ConsoleLine& line) { observer_.OnConsoleLine(line); },
                     .onFailure = [this](const Report& failure) { Abort(failure); }});
  codingProgress_.Take(0, 0);
  if (step = Checked(frames.Start(files_.output(), request_.target)); step != Step::kDone) return step;
  observer_.OnStage(Stage::kDumpFrames);
  const ToolCommand dumpCommand = DumpFramesCommand(request_.toolsFolder, source);
  ListenedTool dump = StartListened(dumpCommand, [this, &frames](std::uint64_t current, std::uint64_t total) {
    const int whole = static_cast<int>(std::min<std::uint64_t>(current, INT_MAX));
    files_.RecordFrameImagesUpTo(whole);
    frames.Available(whole);
    observer_.OnProgress(current, total);
  });
  step = Checked(WaitListened(Stage::kDumpFrames, dumpCommand, dump));
  if (step == Step::kDone) step = Checked(files_.CheckFrameFolderInPlace());
  if (step == Step::kDone) step = Checked(files_.RecordAllFrameImages());
  if (step != Step::kDone) return step;
  const int frameCount = static_cast<int>(files_.FrameImagesMade());

  observer_.OnStage(Stage::kCodeFrames);
  const std::uint64_t steps = static_cast<std::uint64_t>(frameCount) + kStepsAfterFrames;
  // The bar starts at the frames already coded.
  codingProgress_.Show([this, steps](std::uint64_t coded, std::uint64_t) { observer_.OnProgress(coded, steps); });
  frames.Dumped(frameCount);
  step = Checked(frames.Finish());
  records_ = frames.records();
  framesWithoutComparison_ = frames.framesWithoutComparison();
  toolNotices_.insert(toolNotices_.end(), frames.toolNotices().begin(), frames.toolNotices().end());
  if (step != Step::kDone) return step;
  if (records_ < kFramesPerSecond) {
    observer_.OnConsoleLine({.code = ConsoleCode::kTooFewFrames});
    return Fail({.code = ReportCode::kTooFewFrames, .count = records_});
  }
  const long audioOffset = std::ftell(files_.output());
  if (audioOffset < 0) return Fail({.code = ReportCode::kOutputWriteFailed, .path = request_.target, .error = errno});
  if (static_cast<unsigned long>(audioOffset) > std::numeric_limits<std::uint32_t>::max()) {
    return Fail({.code = ReportCode::kVideoTooLong});
  }
  if (step = AppendSound(); step != Step::kDone) return step;
  observer_.OnProgress(steps - 1, steps);

  header.Fill(records_, kFramesPerSecond, kFrameWidth, kFrameHeight, static_cast<std::uint32_t>(audioOffset));
  if (step = WriteAt(0, header.Bytes(), ContainerHeader::kSize); step != Step::kDone) return step;
  if (step = Finish(); step != Step::kDone) return step;

  observer_.OnProgress(steps, steps);
  observer_.OnStage(Stage::kComplete);
  for (const std::string& notice : toolNotices_) {
    if (std::optional<Report> report = NoticeReport(notice)) Notice(std::move(*report));
  }
  if (soundLonger_) Notice(std::move(*soundLonger_));
  if (framesWithoutComparison_ > 0) Notice({.code = ReportCode::kFramesWithoutComparison, .count = framesWithoutComparison_});
  return Step::kDone;
}

// Appends the sound file the sound tool made: an empty one is a source without sound.
ConversionJob::Step ConversionJob::AppendSound() {
  const std::string soundPath = SoundPath(request_.source);
  const ReadOnlyFile sound(soundPath);
  const std::optional<std::uint64_t> length = sound.Size();
  if (!length) {
    const int error = errno;
    observer_.OnConsoleLine({.code = ConsoleCode::kMp3NotOpened, .path = soundPath});
    // The job made the file before the tool ran, so a missing one vanished under the job.
    return Fail(error == ENOENT ? Report{.code = ReportCode::kSoundMissing, .path = soundPath}
                                : Report{.code = ReportCode::kSoundUnreadable, .path = soundPath, .error = error});
  }
  const ReadBytesAt read = [&sound](std::uint64_t at, std::span<std::uint8_t> into) { return sound.ReadAt(at, into); };
  // The tool ended well, yet a stream cut short would be appended as if whole.
  const MpegAudioSummary summary = SummariseMpegAudio(read, 0, *length);
  if (summary.problem.code != MpegAudioProblem::kNone) return Fail({.code = ReportCode::kSoundBroken, .path = soundPath, .sound = summary.problem});
  std::array<std::uint8_t, kSoundCopyBlock> block;
  for (std::uint64_t at = 0; at < *length;) {
    const auto part = std::span(block).first(std::min<std::uint64_t>(block.size(), *length - at));
    if (!sound.ReadAt(at, part)) return Fail({.code = ReportCode::kSoundUnreadable, .path = soundPath, .error = errno});
    if (std::fwrite(part.data(), 1, part.size(), files_.output()) != part.size()) {
      return Fail({.code = ReportCode::kOutputWriteFailed, .path = request_.target, .error = errno});
    }
    at += part.size();
  }
  return Step::kDone;
}

ConversionJob::Step ConversionJob::WriteAt(long offset, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* output = files_.output();
  if (std::fseek(output, offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, size, output) != size ||
      std::fflush(output) != 0 || std::fseek(output, 0, SEEK_END) != 0) {
    return Fail({.code = ReportCode::kOutputWriteFailed, .path = request_.target, .error = errno});
  }
  return Step::kDone;
}

// Reads the finished file back as inspect does, and only then lets it take the target's place: a
// file the program's own reader refuses never replaces anything.
ConversionJob::Step ConversionJob::Finish() {
  if (std::fflush(files_.output()) != 0) return Fail({.code = ReportCode::kOutputWriteFailed, .path = request_.target, .error = errno});
  const MoxInspection written = InspectMoxFile(files_.outputPath());
  if (written.Complete() && written.sound.seconds - written.PicturesSeconds() > kSoundLongerSeconds) {
    soundLonger_ = Report{.code = ReportCode::kSoundLonger,
                          .names = {SecondsText(written.sound.seconds), SecondsText(written.PicturesSeconds())}};
  }
  if (!written.Complete()) return Fail({.code = ReportCode::kOutputReadBackFailed, .path = request_.target, .readBack = written.problem});
  if (const Step step = CancelPoint(); step != Step::kDone) return step;
  const Status moved = files_.MoveOutputOverTarget(request_.replace);
  if (moved.Ok()) return Step::kDone;
  if (request_.replace == ReplacePolicy::kKeepExisting && moved.Failure().code == ReportCode::kTargetAppeared) {
    observer_.OnReport(moved.Failure());
    failure_ = moved.Failure();
    return Step::kSkipped;
  }
  return Fail(moved.Failure());
}
