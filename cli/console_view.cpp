/*
 * Draws one conversion's stages and progress. OnStage closes the previous stage's timing, prints
 * the new stage and resets the counts, and OnProgress stores done and total and redraws. Off a
 * terminal, progress is a plain line at each 25 percent step. On a terminal, a bar is redrawn at
 * most every 100 ms and shows the frame rate and time left while frames are coded.
 */
#include "cli/console_view.h"

#include <algorithm>
#include <optional>
#include <string>

#include "job/batch_rules.h"
#include "texts/report_text.h"

namespace {

constexpr int kBarWidth = 30;
constexpr int kPlainPercentStep = 25;
// A terminal line is redrawn at most this often, and always when the bar is full.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

double SecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

ConsoleView::ConsoleView(std::FILE* stageOut, std::FILE* progressOut, bool progressIsTerminal, bool showTimings,
                         bool verbose)
    : JobView(verbose),
      stageOut_(stageOut),
      progressOut_(progressOut),
      line_(progressOut),
      terminal_(progressIsTerminal),
      showTimings_(showTimings) {}

void ConsoleView::OnStage(Stage stage) {
  const auto now = Clock::now();
  // Timed before staged_ and stageStart_ move on, so the time reported is that of the stage now
  // ending.
  PrintStageTiming(now);
  ClearProgressLine();
  std::fprintf(stageOut_, "%s\n", StageText(stage));
  std::fflush(stageOut_);
  staged_ = true;
  stage_ = stage;
  stageStart_ = now;
  done_ = 0;
  total_ = 0;
  // A new stage starts its plain lines again, so its first one comes at 25 percent.
  nextPlainPercent_ = kPlainPercentStep;
}

void ConsoleView::OnProgress(std::uint64_t done, std::uint64_t total) {
  done_ = done;
  total_ = total;
  Draw();
}

int ConsoleView::Percent() const {
  if (total_ == 0) return 0;
  // A done above total is clamped, so the result stays within 0 to 100; done 37 of total 50 gives
  // 74.
  return static_cast<int>(std::min(done_, total_) * 100 / total_);
}

void ConsoleView::Draw() {
  const int percent = Percent();
  if (!terminal_) {
    // Only forward within a stage: a tool that reports less than before shows nothing new.
    if (percent < nextPlainPercent_) return;
    std::fprintf(progressOut_, "%s %d%%\n", staged_ ? StageText(stage_) : "", percent);
    std::fflush(progressOut_);
    // The next threshold is the step above the percent just printed: 60 gives (60 / 25 + 1) * 25 =
    // 75, so a jump past several quarters prints one line.
    nextPlainPercent_ = (percent / kPlainPercentStep + 1) * kPlainPercentStep;
    return;
  }
  const auto now = Clock::now();
  // A full bar is drawn even within the interval, so the end of a stage is never left undrawn.
  if (now - lastDraw_ < kRedrawInterval && done_ < total_) return;
  lastDraw_ = now;
  std::string line = TerminalLine::Bar(percent / 100.0, kBarWidth) + " " + std::to_string(percent) + "%";
  if (staged_ && stage_ == Stage::kCodeFrames) {
    if (const std::optional<FramePace> pace = FrameStagePace(done_, total_, SecondsBetween(stageStart_, now))) {
      // Rounded to the nearest second before splitting into minutes and seconds: 125.6 s shows as
      // 2:06.
      const long secondsLeft = static_cast<long>(pace->secondsLeft + 0.5);
      char rate[64];
      std::snprintf(rate, sizeof rate, "  %.1f frames/s, %ld:%02ld left", pace->framesPerSecond, secondsLeft / 60,
                    secondsLeft % 60);
      line += rate;
    }
  }
  line_.Draw(line);
}

void ConsoleView::ClearProgressLine() { line_.Clear(); }

void ConsoleView::PrintStageTiming(Clock::time_point now) {
  if (!showTimings_ || !staged_) return;
  ClearProgressLine();
  std::fprintf(progressOut_, "timing: stage %d %.3f s\n", static_cast<int>(stage_), SecondsBetween(stageStart_, now));
}

void ConsoleView::Finish(const ToolTimes& toolTimes) {
  ClearProgressLine();
  if (!showTimings_) return;
  const auto now = Clock::now();
  // The last stage announced (the complete one on success) has no successor to close it.
  if (staged_ && stage_ != Stage::kComplete) PrintStageTiming(now);
  // jobStart_ is set when the view is made, so the total covers the whole job.
  const double total = SecondsBetween(jobStart_, now);
  const double starting = static_cast<double>(toolTimes.startNanoseconds) / 1e9;
  const double running = static_cast<double>(toolTimes.runNanoseconds) / 1e9;
  std::fprintf(progressOut_,
               "timing: total %.3f s, tools ran %.3f s (%d runs), outside the tools %.3f s, starting them %.3f s\n",
               total, running, toolTimes.runs, total - running, starting);
  std::fflush(progressOut_);
}
