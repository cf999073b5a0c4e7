#pragma once

// What the console front end shows of a single conversion: each stage text on its own line on standard
// output, and the progress on standard error: a bar drawn in place on a terminal, and elsewhere a
// line at each quarter of a stage, with the stage's name.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "cli/job_view.h"
#include "cli/terminal_line.h"

class ConsoleView : public JobView {
 public:
  ConsoleView(std::FILE* stageOut, std::FILE* progressOut, bool progressIsTerminal, bool showTimings, bool verbose);

  void OnStage(Stage stage) override;
  void OnProgress(std::uint64_t done, std::uint64_t total) override;
  void ClearProgressLine() override;
  // Ends the display after the job; with timings on, reports the last stage and the whole job.
  void Finish(const ToolTimes& toolTimes);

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
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  Clock::time_point jobStart_ = Clock::now();

  // The stage shown now (none before the first) and when it began.
  bool staged_ = false;
  Stage stage_ = Stage::kReduceVideo;
  Clock::time_point stageStart_ = jobStart_;
  // The next quarter of the stage that a plain line tells.
  int nextPlainPercent_ = 0;
  Clock::time_point lastDraw_{};
};
