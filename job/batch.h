#pragma once

// A batch: sources converted one after another, each into <output folder>/<its name without its
// type>.mox, through the front end's JobRunner, under the rules both front ends follow
// (job/batch_rules.h). How it stands is a snapshot that the front end reads whenever it likes, on the
// thread that runs the batch; the front end keeps no tally of its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "job/batch_rules.h"
#include "job/job_request.h"

class JobRunner;

// Why `sources` make no batch, a report for each fault: each source not of the six types, then each
// source whose target an earlier one takes already, with that earlier one. The targets are told in
// `outputFolder` as the front end names it, by their names alone when it is empty. None when the
// sources make a batch.
std::vector<Report> BatchRefusals(const std::vector<std::string>& sources, const std::string& outputFolder);

// Where a batch's files begin and end, told on the thread that runs it; what each file's job tells is
// heard by the JobObserver given beside it.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // The job of the file `index` (from 0) begins.
  virtual void OnFileBegin(std::size_t index) = 0;
  // The file `index` has ended (converted, failed, skipped or cancelled); the snapshot holds its end.
  virtual void OnFileEnd(std::size_t index) = 0;
};

struct BatchFile {
  std::string source;  // as the front end named it
  std::string target;  // in the output folder as the front end named it
  // Something was at the target (a link too, even a broken one) when the batch was made.
  bool targetExisted = false;
};

// How a file of the batch ended.
struct EndedFile {
  // A file whose target is kept and exists at its turn is skipped without a job: kSkipped, and
  // kTargetAppeared as its failure when the target came after the batch was made.
  JobResult result;
  double seconds = 0;  // how long its job took
};

struct BatchCounts {
  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::size_t notConverted = 0;  // cancelled, or not reached

  bool operator==(const BatchCounts&) const = default;
};

struct BatchSnapshot {
  std::size_t fileCount = 0;
  // The file being converted, from 0; the next one between two files; fileCount once all have ended.
  std::size_t position = 0;
  // The stage of the file being converted and its steps; no stage before its first.
  std::optional<Stage> stage = {};
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<double> framesPerSecond = {};  // in its frame stage, once a frame is coded
  double fractionDone = 0;                // of the whole batch, from 0 to 1
  std::optional<double> secondsLeft = {};      // of the whole batch, once frames have been coded
  std::vector<EndedFile> ended = {};           // the files that have ended, in the batch's order
  BatchCounts counts = {};
};

class Batch : private JobObserver {
 public:
  // `sources` are ones BatchRefusals accepts, named as the front end names them; their targets go to
  // `outputFolder`. Whether something is at each target is looked at now.
  Batch(const std::vector<std::string>& sources, const std::string& outputFolder);

  const std::vector<BatchFile>& Files() const { return files_; }

  // Converts the files in turn with the tools of `toolsFolder`, each job heard by `jobObserver`, until
  // every file has ended or the runner is stopped. `replace` is every file's: kKeepExisting skips a
  // file whose target exists at its turn, and keeps one that appears while its job runs.
  void Run(JobRunner& runner, const std::string& toolsFolder, ReplacePolicy replace, JobObserver& jobObserver,
           BatchObserver& batchObserver);

  BatchSnapshot Snapshot() const;

 private:
  using Clock = std::chrono::steady_clock;

  void End(JobResult result, double seconds);

  void OnStage(Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void OnReport(const Report& report) override;
  void OnConsoleLine(const ConsoleLine& line) override;

  std::vector<BatchFile> files_;
  BatchTimeLeft timeLeft_;
  Clock::time_point start_{};
  JobObserver* jobObserver_ = nullptr;
  BatchObserver* batchObserver_ = nullptr;

  std::size_t position_ = 0;
  std::optional<Stage> stage_;
  Clock::time_point stageStart_{};
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::vector<EndedFile> ended_;
};
