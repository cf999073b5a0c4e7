#include "job/frame_stage.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <tuple>

#include "job/tool_commands.h"
#include "platform/cpus.h"
#include "platform/path.h"
#include "platform/read_only_file.h"

namespace {

// A frame's bitmap, read whole; nothing when it is missing. A file larger than any frame's bitmap
// is read only as far as needed to tell so.
struct FrameFile {
  std::vector<std::uint8_t> bytes;
  bool missing = false;
};

FrameFile ReadFrameFile(const ReadOnlyFile& opened) {
  FrameFile file;
  const std::optional<std::uint64_t> size = opened.Size();
  if (!size) {
    file.missing = true;
    return file;
  }
  file.bytes.resize(std::min<std::uint64_t>(*size, kLargestFrameBitmapBytes + 1));
  file.missing = !opened.ReadAt(0, file.bytes);
  return file;
}

}  // namespace

FrameStage::FrameStage(const std::string& toolsFolder, JobFiles& files, ToolRunner& tools, Listener listener)
    : toolsFolder_(toolsFolder), files_(files), tools_(tools), listener_(std::move(listener)) {}

FrameStage::~FrameStage() {
  if (made_) made_->Stop();
  if (codingThread_.joinable()) codingThread_.join();
  made_.reset();
}

unsigned FrameStage::Makers() { return std::max(2u, UsableCpus()); }

// A maker whose core another program takes holds back the others only once they are this far ahead.
unsigned FrameStage::FramesAhead() { return 3 * Makers(); }

// A frame's two runs, one after the other, so that they keep to the core of the thread that waits for
// them.
FrameStage::MadeFrame FrameStage::Make(int frame) {
  MadeFrame made{frame, {}, {}};
  // The tools find "temp" by its name: none runs once it is no longer the job's folder.
  if (!files_.CheckFrameFolderInPlace().Ok()) return made;
  files_.AnnounceFrame(frame);
  made.paletteRun = tools_.Run(PaletteBitmapCommand(toolsFolder_, frame));
  made.trueColorRun = tools_.Run(TrueColorBitmapCommand(toolsFolder_, frame));
  return made;
}

Status FrameStage::Start(std::FILE* output, const std::string& target) {
  try {
    made_.emplace(Makers(), static_cast<int>(FramesAhead()), [this](int frame) { return Make(frame); });
    codingThread_ = std::thread([this, output, target] { CodeAll(output, target); });
  } catch (const std::system_error&) {
    return Report{.code = ReportCode::kThreadNotStarted};
  }
  return {};
}

void FrameStage::Available(int last) { made_->MakeAvailable(last); }

void FrameStage::Dumped(int count) { made_->SetCount(count); }

Status FrameStage::Finish() {
  codingThread_.join();
  return failure_;
}

void FrameStage::CodeAll(std::FILE* output, const std::string& target) {
  try {
    for (int frame = 1;; ++frame) {
      const std::optional<MadeFrame> made = made_->Take(frame);
      if (!made) return;
      failure_ = Code(*made, output, target);
      if (!failure_.Ok()) break;
      listener_.onCoded(frame);
    }
  } catch (const std::bad_alloc&) {
    failure_ = Report{.code = ReportCode::kOutOfMemory};
  } catch (const std::system_error&) {
    failure_ = Report{.code = ReportCode::kThreadNotStarted};
  }
  // The runs in flight end with the stage, whose files are then the job's to remove.
  made_->Stop();
  listener_.onFailure(failure_.Failure());
}

Status FrameStage::Code(const MadeFrame& made, std::FILE* output, const std::string& target) {
  const int frame = made.number;
  if (Status inPlace = files_.CheckFrameFolderInPlace(); !inPlace.Ok()) return inPlace;
  // The command is made again only to name a run that did not start.
  for (const auto& [run, command] : {std::pair{&made.paletteRun, &PaletteBitmapCommand},
                                     std::pair{&made.trueColorRun, &TrueColorBitmapCommand}}) {
    if (!run->started) return ToolNotStartedReport(command(toolsFolder_, frame));
    if (!run->Succeeded()) {
      return Report{.code = ReportCode::kFrameToolFailed, .reason = run->lastErrorLine, .exitStatus = run->exitStatus,
                    .frame = frame};
    }
    toolNotices_.insert(toolNotices_.end(), run->notices.begin(), run->notices.end());
  }

  const std::string paletteName = FrameFileName(frame, kPaletteBitmapSuffix);
  const std::string trueColorName = FrameFileName(frame, kTrueColorBitmapSuffix);
  const std::string temp = files_.TempFolder() + kPathSeparator;
  const FrameFile paletteBitmap = ReadFrameFile(files_.OpenFrameFile(paletteName));
  // The tool said it made the bitmap: without it the film would silently lose its frames from here.
  if (paletteBitmap.missing) return Report{.code = ReportCode::kFrameBitmapMissing, .path = temp + paletteName, .frame = frame};
  const FrameFile trueColorBitmap = ReadFrameFile(files_.OpenFrameFile(trueColorName));
  if (trueColorBitmap.missing) {
    listener_.onConsoleLine({.code = ConsoleCode::kLackLastFrameCompare});
    ++framesWithoutComparison_;
  }

  FramePlanes planes;
  const FrameFaults faults = ReadFrameBitmaps(
      paletteBitmap.bytes,
      trueColorBitmap.missing ? std::nullopt : std::optional(std::span<const std::uint8_t>(trueColorBitmap.bytes)), planes);
  const auto refuse = [&](BitmapFault fault, int bitCount, const std::string& name) {
    listener_.onConsoleLine({.code = ConsoleCode::kBitmapFault, .fault = fault, .bitCount = bitCount});
    return Report{.code = ReportCode::kFrameBitmapRefused, .path = temp + name, .frame = frame, .fault = fault};
  };
  // A bitmap the tool said was whole but that can't be read is no frame to leave out silently.
  for (const auto& [fault, bitCount, name] : {std::tuple{faults.palette, 8, &paletteName}, std::tuple{faults.trueColor, 24, &trueColorName}}) {
    if (fault != BitmapFault::kNone) return refuse(fault, bitCount, *name);
  }
  // The player shows nothing else, and a file of another size would pass every other check.
  const IndexedFrame& indexed = planes.indexed;
  if (indexed.width != kFrameWidth || indexed.height != kFrameHeight) {
    return Report{.code = ReportCode::kFrameSizeWrong, .frame = frame, .width = indexed.width, .height = indexed.height};
  }
  // No memory for the chunk refuses the 256-colour bitmap it is made of, as the reader does when it
  // can't hold one.
  if (!coder_.Code(indexed, std::move(planes.trueColours), chunk_)) {
    return refuse(BitmapFault::kOutOfMemory, 8, paletteName);
  }
  if (std::fwrite(chunk_.data(), 1, chunk_.size(), output) != chunk_.size()) {
    return Report{.code = ReportCode::kOutputWriteFailed, .path = target, .error = errno};
  }
  ++records_;
  files_.RemoveFrame(frame);
  return {};
}
