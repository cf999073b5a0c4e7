#pragma once

// What a batch shows while it runs. On a terminal: one line on standard error, drawn in place, with a
// bar over the whole batch, the number and name of the file being converted, its stage, and the time
// the batch has left. Elsewhere nothing: the batch's own lines are all a script gets.
//
// The time left is an estimate from the work done so far. Each source weighs its size in bytes; a
// file counts as done once it has ended, and the file being converted by the share of its frames
// coded. The batch's time so far per byte done, times the bytes still to do, is the time left.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/job_view.h"
#include "cli/terminal_line.h"

class BatchView : public JobView {
 public:
  // One size for each source, in the batch's order.
  BatchView(std::FILE* progressOut, bool progressIsTerminal, bool verbose, std::vector<std::uintmax_t> sourceBytes);

  // The file `index` (from 0) begins; `name` is what the line shows of it.
  void BeginFile(std::size_t index, std::string name);
  // The file that began has ended, converted or not: all of its weight is done.
  void EndFile();
  // The file `index` is skipped: its weight leaves the batch.
  void SkipFile(std::size_t index);

  void OnStage(Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void ClearProgressLine() override;

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();
  // The weight done: the files ended, and the frames coded of the one being converted.
  double BytesDone() const;

  std::FILE* progressOut_;
  TerminalLine line_{progressOut_};
  bool terminal_;
  std::vector<double> weights_;
  double totalWeight_ = 0;
  double endedWeight_ = 0;
  Clock::time_point batchStart_ = Clock::now();

  std::size_t file_ = 0;
  std::string name_;
  // The stage of the file being converted (none before its first), and its progress.
  bool staged_ = false;
  Stage stage_ = Stage::kReduceVideo;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  Clock::time_point lastDraw_{};
};
