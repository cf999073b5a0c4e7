#pragma once

// What the console front end shows of a single conversion: each stage text on its own line on standard
// output, and the progress bar on standard error, drawn in place on a terminal and as a few plain
// lines otherwise.

#include <chrono>
#include <cstdio>

#include "cli/job_view.h"
#include "cli/terminal_line.h"
#include "platform/progress_bar.h"

class ConsoleView : public JobView {
 public:
  ConsoleView(std::FILE* stageOut, std::FILE* progressOut, bool progressIsTerminal, bool showTimings);

  void ShowStage(WPARAM stage) override;
  LRESULT ApplyProgress(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ClearProgressLine() override;
  // Ends the display after the job; with timings on, reports the last stage and the whole job.
  void Finish();

 private:
  using Clock = std::chrono::steady_clock;

  void Draw();
  void PrintStageTiming(Clock::time_point now);
  int Percent() const;

  std::FILE* stageOut_;
  std::FILE* progressOut_;
  TerminalLine line_;
  bool terminal_;
  bool showTimings_;
  ProgressState bar_;
  Clock::time_point jobStart_ = Clock::now();

  // The stage shown now (-1 before the first) and when it began.
  int stage_ = -1;
  Clock::time_point stageStart_ = jobStart_;
  // The range of the last plain line's percentages; a new range starts them again.
  int plainRangeMaximum_ = -1;
  int nextPlainPercent_ = 0;
  Clock::time_point lastDraw_{};
};
