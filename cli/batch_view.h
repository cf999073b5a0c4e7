#pragma once

// What a batch shows while it runs. On a terminal: one line on standard error, drawn in place, with a
// bar over the whole batch, the number and name of the file being converted, its stage, and the time
// the batch has left (job/batch_rules.h). Elsewhere nothing: the batch's own lines are all a script
// gets.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/job_view.h"
#include "cli/terminal_line.h"
#include "job/batch_rules.h"

class BatchView : public JobView {
 public:
  // One size for each source, in the batch's order.
  BatchView(std::FILE* progressOut, bool progressIsTerminal, bool verbose, std::vector<std::uintmax_t> sourceBytes);

  // The file `index` (from 0) begins; `name` is what the line shows of it.
  void BeginFile(std::size_t index, std::string name);
  // The file that began has ended, converted or not.
  void EndFile(bool converted);
  // The file `index` is skipped: it leaves the batch.
  void SkipFile(std::size_t index);

  void OnStage(Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void ClearProgressLine() override;

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();

  std::FILE* progressOut_;
  TerminalLine line_{progressOut_};
  bool terminal_;
  std::size_t files_;
  BatchTimeLeft timeLeft_;
  Clock::time_point batchStart_ = Clock::now();

  std::size_t file_ = 0;
  std::string name_;
  // The stage of the file being converted (none before its first).
  bool staged_ = false;
  Stage stage_ = Stage::kReduceVideo;
  Clock::time_point lastDraw_{};
};
