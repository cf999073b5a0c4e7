#pragma once

// What a batch shows (job/batch.h), all of it read from the batch's snapshot. On standard output one
// line for each file as it ends, and a summary. On a terminal, standard error also has one line
// drawn in place, with a bar over the whole batch, the number and name of the file being converted,
// its stage, and the time the batch has left; elsewhere the lines are all a script gets.

#include <chrono>
#include <cstdio>

#include "cli/job_view.h"
#include "cli/terminal_line.h"
#include "job/batch.h"

class BatchView : public JobView, public BatchObserver {
 public:
  BatchView(const Batch& batch, std::FILE* lineOut, std::FILE* progressOut, bool progressIsTerminal, bool verbose);

  void OnFileBegin(std::size_t index) override;
  void OnFileEnd(std::size_t index) override;
  void OnStage(Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void ClearProgressLine() override;
  // "2 converted, 1 failed, 0 skipped", and how many a cancel left unconverted.
  void PrintSummary();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();

  const Batch& batch_;
  std::FILE* lineOut_;
  std::FILE* progressOut_;
  TerminalLine line_{progressOut_};
  bool terminal_;
  Clock::time_point lastDraw_{};
};
