// The engine's batch with stand-in tools: the rules of the shared table of cases, the refusals
// before a batch, the snapshot a front end reads as it runs, and a stop that ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/batch.h"
#include "job/job_runner.h"
#include "support/batch_cases.h"
#include "support/fake_tools.h"

namespace {

namespace fs = std::filesystem;
using job_testing::BatchCase;
using job_testing::BatchCaseFolder;
using job_testing::SourceEnd;

// A front end of a batch: what it hears, and the snapshot as it hears each.
class Watcher final : public JobObserver, public BatchObserver {
 public:
  // One callback as heard, with the batch snapshot taken at that very moment, so a test can check
  // what a front end would read then.
  struct Heard {
    std::string what;  // "begin 0", "stage 3", "progress 2/10", "end 0"
    BatchSnapshot snapshot;
  };

  // Only a reference is held, so the batch must outlive the watcher.
  explicit Watcher(const Batch& batch) : batch_(batch) {}

  void OnFileBegin(std::size_t index) override {
    begun.push_back(index);
    Hear("begin " + std::to_string(index));
  }
  void OnFileEnd(std::size_t index) override {
    ended.push_back(index);
    Hear("end " + std::to_string(index));
  }
  // The hook runs after the snapshot is recorded, so a stop it triggers does not show in this
  // entry.
  void OnStage(Stage stage) override {
    Hear("stage " + std::to_string(static_cast<int>(stage)));
    if (onStage) onStage(stage);
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    Hear("progress " + std::to_string(done) + "/" + std::to_string(total));
  }
  // Reports and console lines play no part in these checks.
  void OnReport(const Report&) override {}
  void OnConsoleLine(const ConsoleLine&) override {}

  std::vector<std::size_t> begun;
  std::vector<std::size_t> ended;
  std::vector<Heard> heard;
  // Empty unless a test sets it, and only stage announcements reach it.
  std::function<void(Stage)> onStage;

 private:
  void Hear(std::string what) { heard.push_back({std::move(what), batch_.Snapshot()}); }

  const Batch& batch_;
};

// Runs the batch to its end as a console front end does.
void RunBatch(Batch& batch, const BatchCaseFolder& folder, ReplacePolicy replace, Watcher& watcher,
              const std::function<void(JobRunner&)>& onRunner = {}) {
  // The runner is handed to onRunner before Run, so a test can capture it and stop it from a
  // callback. The watcher serves as both the job's and the batch's observer.
  BlockingEventLoop loop;
  JobRunner runner(loop);
  if (onRunner) onRunner(runner);
  batch.Run(runner, folder.Tools().string(), replace, watcher, watcher);
}

// How the engine ends a source of the table, which would become `target`.
std::pair<JobOutcome, std::optional<Report>> EngineEnd(SourceEnd end, const fs::path& target) {
  // Translates the table's SourceEnd values into the engine's terms. A failed source reports it as
  // missing. Both appeared cases are skipped with a report naming the target. A target that
  // already existed is skipped with no report.
  switch (end) {
    case SourceEnd::kConverted: return {JobOutcome::kComplete, std::nullopt};
    case SourceEnd::kFailed: return {JobOutcome::kFailed, Report{.code = ReportCode::kSourceMissing}};
    case SourceEnd::kKeptExisting: return {JobOutcome::kSkipped, std::nullopt};
    case SourceEnd::kKeptAppeared:
    case SourceEnd::kKeptAppearedBefore:
      return {JobOutcome::kSkipped, Report{.code = ReportCode::kTargetAppeared, .path = target.string()}};
  }
  return {};
}

TEST(BatchTest, RulesOfTheSharedTable) {
  for (const BatchCase& c : job_testing::BatchCases()) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder built from the table.
    BatchCaseFolder folder(c);
    Batch batch(folder.SourcePaths(), folder.Output().string());
    for (std::size_t i = 0; i < c.sources.size(); ++i) {
      EXPECT_EQ(batch.Files()[i].target, folder.Target(i).string());
      // targetExisted must be true exactly for the sources the case lists as already having a
      // target.
      const bool existing = std::find(c.existing.begin(), c.existing.end(), c.sources[i]) != c.existing.end();
      EXPECT_EQ(batch.Files()[i].targetExisted, existing);
    }
    Watcher watcher(batch);
    RunBatch(batch, folder, c.replace ? ReplacePolicy::kReplace : ReplacePolicy::kKeepExisting, watcher);

    const BatchSnapshot end = batch.Snapshot();
    // Asserted so the loop below never indexes past the ended list.
    ASSERT_EQ(end.ended.size(), c.ends.size());
    BatchCounts counts;
    std::vector<std::size_t> begun;
    std::vector<std::size_t> ended;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      SCOPED_TRACE(c.sources[i]);
      const JobResult& result = end.ended[i].result;
      const auto [outcome, failure] = EngineEnd(c.ends[i], folder.Target(i));
      EXPECT_EQ(result.outcome, outcome);
      EXPECT_EQ(result.failure, failure);
      counts.converted += outcome == JobOutcome::kComplete ? 1 : 0;
      counts.failed += outcome == JobOutcome::kFailed ? 1 : 0;
      counts.skipped += outcome == JobOutcome::kSkipped ? 1 : 0;
      ended.push_back(i);
      // Sources ending as kKeptExisting or kKeptAppearedBefore get an end callback but no begin;
      // every other source gets both.
      if (c.ends[i] != SourceEnd::kKeptExisting && c.ends[i] != SourceEnd::kKeptAppearedBefore) begun.push_back(i);
    }
    EXPECT_EQ(end.counts, counts);
    EXPECT_EQ(end.position, c.sources.size());
    EXPECT_EQ(watcher.begun, begun);
    EXPECT_EQ(watcher.ended, ended);
    // An empty text means the folder's files agree with every source's end.
    EXPECT_EQ(folder.FilesNotAsEnded(), "");
  }
}

// Each fault of the sources, told together before anything starts; the targets named in the output
// folder as the front end names it.
TEST(BatchTest, RefusalsNameEveryFault) {
  using C = ReportCode;
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    std::string outputFolder;
    std::vector<Report> refusals;
  };
  // Unsupported types come first in source order, then each later source paired with the first
  // source of its target. clip.MOV is accepted despite its capital type. An output folder of ""
  // gives the bare "x.mox", and "out/" gives "out/x.mox".
  const Case cases[] = {
      {"sources of the six types, with names that differ before their type",
       {"/v/clip.part1.avi", "/v/clip.part2.avi", "/w/Clip.part1.mov"}, "out", {}},
      {"types not of the six, then each later source of a target with the first",
       {"/v/clip.avi", "/v/notes.txt", "/w/clip.MOV", "/v/b.mpeg", "/v/clip.3gp"}, "out",
       {{.code = C::kBatchSourceUnsupported, .path = "/v/notes.txt"},
        {.code = C::kBatchSourceUnsupported, .path = "/v/b.mpeg"},
        {.code = C::kSourcesShareTarget, .path = "out/clip.mox", .names = {"/v/clip.avi", "/w/clip.MOV"}},
        {.code = C::kSourcesShareTarget, .path = "out/clip.mox", .names = {"/v/clip.avi", "/v/clip.3gp"}}}},
      {"no folder yet: the target by its name", {"a/x.avi", "b/x.wmv"}, "",
       {{.code = C::kSourcesShareTarget, .path = "x.mox", .names = {"a/x.avi", "b/x.wmv"}}}},
      {"a folder named with a separator at its end", {"a/x.avi", "b/x.wmv"}, "out/",
       {{.code = C::kSourcesShareTarget, .path = "out/x.mox", .names = {"a/x.avi", "b/x.wmv"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(BatchRefusals(c.sources, c.outputFolder), c.refusals) << c.name;
}

// What a front end reads as the batch runs: where it is, the file's stage and steps, the pace once
// frames are coded, the share done and the time left, and each file's end as soon as it has ended.
TEST(BatchTest, SnapshotTellsHowTheBatchStands) {
  // The first table case converts all three of its sources, as the file count checked below
  // confirms.
  const BatchCase& allConverted = job_testing::BatchCases().front();
  BatchCaseFolder folder(allConverted);
  Batch batch(folder.SourcePaths(), folder.Output().string());
  const BatchSnapshot before = batch.Snapshot();
  EXPECT_EQ(before.fileCount, 3u);
  EXPECT_EQ(before.position, 0u);
  EXPECT_EQ(before.fractionDone, 0);
  EXPECT_EQ(before.secondsLeft, std::nullopt);
  // Before the run starts, every file counts as not converted.
  EXPECT_EQ(before.counts, (BatchCounts{.notConverted = 3}));
  Watcher watcher(batch);
  RunBatch(batch, folder, ReplacePolicy::kKeepExisting, watcher);

  // file follows the latest begin, and fractionDone holds the last share seen, so each event is
  // checked against the ones before it.
  std::size_t file = 0;
  double fractionDone = 0;
  bool paced = false;
  for (const Watcher::Heard& heard : watcher.heard) {
    SCOPED_TRACE(heard.what + " of file " + std::to_string(file));
    const BatchSnapshot& now = heard.snapshot;
    // Dropping the six characters of "begin " leaves the index to parse.
    if (heard.what.starts_with("begin ")) file = std::stoul(heard.what.substr(6));
    EXPECT_EQ(now.position, file);
    // At a file's end the snapshot already lists that file as ended; at any other event only the
    // earlier files are listed.
    EXPECT_EQ(now.ended.size(), heard.what.starts_with("end ") ? file + 1 : file);
    // The share done never falls back.
    EXPECT_GE(now.fractionDone, fractionDone);
    fractionDone = now.fractionDone;
    if (heard.what.starts_with("begin ") || heard.what.starts_with("end ")) {
      EXPECT_EQ(now.stage, std::nullopt);
    } else if (heard.what.starts_with("stage ")) {
      // The snapshot's stage must be the one just announced, and a new stage starts with a total
      // of 0.
      EXPECT_EQ(heard.what, "stage " + std::to_string(static_cast<int>(now.stage.value_or(Stage::kReduceVideo))));
      EXPECT_EQ(now.total, 0u);
    } else {
      EXPECT_EQ(heard.what, "progress " + std::to_string(now.done) + "/" + std::to_string(now.total));
      // A pace exists only once the frame stage has coded at least one frame, and from then on a
      // time left must be given too.
      const bool framesCoded = now.stage == Stage::kCodeFrames && now.done > 0;
      EXPECT_EQ(now.framesPerSecond.has_value(), framesCoded);
      EXPECT_TRUE(!framesCoded || now.secondsLeft.has_value());
      paced = paced || framesCoded;
    }
  }
  // At least one progress event carried a pace, so the pace checks above actually ran.
  EXPECT_TRUE(paced);
  EXPECT_EQ(watcher.begun, (std::vector<std::size_t>{0, 1, 2}));
  const BatchSnapshot after = batch.Snapshot();
  EXPECT_EQ(after.position, 3u);
  // After the run the position is past the last file, and the share done is exactly 1.
  EXPECT_EQ(after.fractionDone, 1);
  EXPECT_EQ(after.counts, (BatchCounts{.converted = 3}));
}

// A stop while the second of three files converts: that file is cancelled and leaves nothing, the
// third never starts, and the counts leave both unconverted.
TEST(BatchTest, StopCancelsTheFileAndEndsTheBatch) {
  const BatchCase& allConverted = job_testing::BatchCases().front();
  BatchCaseFolder folder(allConverted);
  Batch batch(folder.SourcePaths(), folder.Output().string());
  Watcher watcher(batch);
  // The hook is installed through onRunner so that it can capture the runner. It stops the batch
  // when the file at position 1 announces sound extraction.
  RunBatch(batch, folder, ReplacePolicy::kKeepExisting, watcher, [&](JobRunner& runner) {
    watcher.onStage = [&](Stage stage) {
      if (batch.Snapshot().position == 1 && stage == Stage::kExtractSound) runner.Stop();
    };
  });

  const BatchSnapshot end = batch.Snapshot();
  // Only two files ended, because the third was never begun.
  ASSERT_EQ(end.ended.size(), 2u);
  EXPECT_EQ(end.ended[0].result.outcome, JobOutcome::kComplete);
  EXPECT_EQ(end.ended[1].result.outcome, JobOutcome::kCancelled);
  EXPECT_EQ(end.position, 2u);
  // The cancelled file and the unstarted one both count as not converted.
  EXPECT_EQ(end.counts, (BatchCounts{.converted = 1, .notConverted = 2}));
  EXPECT_EQ(watcher.begun, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(fs::exists(folder.Target(0)));
  EXPECT_FALSE(fs::exists(folder.Target(1)));
  EXPECT_FALSE(fs::exists(folder.Target(2)));
  // Every recorded tool run is scanned, and none may have an argument containing C.MOV.
  for (const auto& run : job_testing::ReadToolLog(folder.Root())) {
    for (const std::string& argument : run) EXPECT_EQ(argument.find("C.MOV"), std::string::npos);
  }
  // The sources folder still holds exactly its three entries after the stop.
  EXPECT_EQ(testing_support::FolderContents(folder.Sources()).size(), 3u);
}

}  // namespace
