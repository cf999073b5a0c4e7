/*
 * Drives a batch. The constructor fixes each source's target and notes whether something was
 * already there. Run walks the files in order through the runner, with the batch itself as the
 * job's observer, and Snapshot assembles the state that those callbacks keep. Each file ends
 * through End, which updates the estimate, clears stage and progress, and records the result
 * before telling the batch observer. The observer pointers are set only for the length of Run, so
 * the callbacks and End must come within it.
 */
#include "job/batch.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "job/file_types.h"
#include "job/job_runner.h"

namespace {

namespace fs = std::filesystem;

std::string InFolder(const std::string& folder, const std::string& name) { return (fs::path(folder) / name).string(); }

// Whether anything is at the path: a link too, even a broken one, is something of the user's there.
bool Taken(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow a link, so a dangling one still counts; a status that can't be
  // read counts as nothing there.
  return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::uintmax_t> SizesOf(const std::vector<std::string>& sources) {
  std::vector<std::uintmax_t> sizes;
  for (const std::string& source : sources) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    // One that can't be sized weighs as an empty one; its job tells what is wrong with it.
    sizes.push_back(error ? 0 : size);
  }
  return sizes;
}

// The path as the job takes it, from the folder the program runs in; as named when that folder can't
// be read, which the front ends refuse before a batch.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.string();
}

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::vector<Report> BatchRefusals(const std::vector<std::string>& sources, const std::string& outputFolder) {
  std::vector<Report> refusals;
  std::vector<std::string> accepted;
  for (const std::string& source : sources) {
    if (IsSupportedSourceType(source)) {
      accepted.push_back(source);
    } else {
      refusals.push_back({.code = ReportCode::kBatchSourceUnsupported, .path = source});
    }
  }
  // Pairs come from the accepted sources alone, so an unsupported source never shows as sharing a
  // target; the later source's target is also the earlier one's.
  for (const auto& [earlier, later] : SameTargetSources(accepted)) {
    refusals.push_back({.code = ReportCode::kSourcesShareTarget,
                        .path = InFolder(outputFolder, BatchTargetName(accepted[later])),
                        .names = {accepted[earlier], accepted[later]}});
  }
  return refusals;
}

// The sizes are taken now, one per source in the same order as files_, so the index BeginFile gets
// picks the matching weight.
Batch::Batch(const std::vector<std::string>& sources, const std::string& outputFolder) : timeLeft_(SizesOf(sources)) {
  for (const std::string& source : sources) {
    const std::string target = InFolder(outputFolder, BatchTargetName(source));
    files_.push_back({.source = source, .target = target, .targetExisted = Taken(target)});
  }
}

void Batch::Run(JobRunner& runner, const std::string& toolsFolder, ReplacePolicy replace, JobObserver& jobObserver,
                BatchObserver& batchObserver) {
  jobObserver_ = &jobObserver;
  batchObserver_ = &batchObserver;
  start_ = Clock::now();
  // The stop is tested before each file, so a stop leaves position_ at the first file not begun,
  // which Snapshot then counts as not converted.
  for (position_ = 0; position_ < files_.size() && !runner.Stopped(); ++position_) {
    const BatchFile& file = files_[position_];
    timeLeft_.BeginFile(position_);
    // A skipped file never gets OnFileBegin, yet it still passes through End, so OnFileEnd is told
    // for it with 0 seconds.
    if (replace == ReplacePolicy::kKeepExisting && Taken(file.target)) {
      JobResult skipped{.outcome = JobOutcome::kSkipped};
      // Only a target absent at construction and present now counts as appeared; one there from
      // the start is a plain skip.
      if (!file.targetExisted) skipped.failure = Report{.code = ReportCode::kTargetAppeared, .path = Absolute(file.target)};
      End(std::move(skipped), 0);
      continue;
    }
    batchObserver.OnFileBegin(position_);
    const Clock::time_point begin = Clock::now();
    // The batch is passed as the job's observer, so stage and progress pass through its own
    // overrides before reaching jobObserver.
    JobResult result = runner.Run({.source = Absolute(file.source),
                                   .target = Absolute(file.target),
                                   .toolsFolder = toolsFolder,
                                   .replace = replace},
                                  *this);
    End(std::move(result), SecondsBetween(begin, Clock::now()));
  }
  jobObserver_ = nullptr;
  batchObserver_ = nullptr;
}

void Batch::End(JobResult result, double seconds) {
  // Only a complete outcome adds the file's weight as done; skipped, failed or cancelled takes it
  // out of the batch's total.
  timeLeft_.EndFile(result.outcome == JobOutcome::kComplete);
  stage_.reset();
  done_ = total_ = 0;
  ended_.push_back({std::move(result), seconds});
  // The result is in ended_ before the observer hears of the end, so a snapshot taken inside
  // OnFileEnd already holds it.
  batchObserver_->OnFileEnd(position_);
}

void Batch::OnStage(Stage stage) {
  stage_ = stage;
  stageStart_ = Clock::now();
  // What the progress held belongs to the stage before.
  done_ = total_ = 0;
  timeLeft_.OnStage(stage);
  jobObserver_->OnStage(stage);
}

void Batch::OnProgress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  timeLeft_.OnProgress(done, total);
  jobObserver_->OnProgress(done, total);
}

void Batch::OnReport(const Report& report) { jobObserver_->OnReport(report); }

void Batch::OnConsoleLine(const ConsoleLine& line) { jobObserver_->OnConsoleLine(line); }

BatchSnapshot Batch::Snapshot() const {
  const Clock::time_point now = Clock::now();
  BatchSnapshot snapshot{.fileCount = files_.size(),
                         .position = position_,
                         .stage = stage_,
                         .done = done_,
                         .total = total_,
                         .fractionDone = timeLeft_.FractionDone(),
                         .secondsLeft = timeLeft_.SecondsLeft(SecondsBetween(start_, now)),
                         .ended = ended_};
  // The pace is given only in the frame stage, and it is timed from that stage's start, not the
  // batch's.
  if (stage_ == Stage::kCodeFrames) {
    if (const std::optional<FramePace> pace = FrameStagePace(done_, total_, SecondsBetween(stageStart_, now))) {
      snapshot.framesPerSecond = pace->framesPerSecond;
    }
  }
  BatchCounts& counts = snapshot.counts;
  for (const EndedFile& file : ended_) {
    if (file.result.outcome == JobOutcome::kComplete) ++counts.converted;
    if (file.result.outcome == JobOutcome::kFailed) ++counts.failed;
    if (file.result.outcome == JobOutcome::kSkipped) ++counts.skipped;
  }
  // Example: 5 files with 2 converted, 1 failed and 0 skipped give 2, counting cancelled and
  // unreached files alike.
  counts.notConverted = files_.size() - counts.converted - counts.failed - counts.skipped;
  return snapshot;
}
