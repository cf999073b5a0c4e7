#pragma once

// What a console front end shows of the job that runs: its stages and progress, drawn by each view
// its own way; the job's reports on standard error, in the user's language, on a clean line; and,
// when asked for, the converter's console lines on standard output.

#include <cstdio>
#include <string>

#include "cli/user_texts.h"
#include "job/job_request.h"
#include "texts/report_text.h"

class JobView : public JobObserver {
 public:
  explicit JobView(bool verbose) : verbose_(verbose) {}

  void OnReport(const Report& report) override {
    ClearProgressLine();
    WriteLine(stderr, ReportText(report, UserCatalogue()));
  }
  void OnConsoleLine(const ConsoleLine& line) override {
    if (!verbose_) return;
    ClearProgressLine();
    WriteLine(stdout, ConsoleLineText(line));
  }
  // Clears a progress line drawn in place, so that the next text starts on a clean line.
  virtual void ClearProgressLine() = 0;

 private:
  // A report ends in a line feed; a console line may not, and the next output must not run into it.
  static void WriteLine(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
    if (text.empty() || text.back() != '\n') std::fputc('\n', out);
    std::fflush(out);
  }

  bool verbose_;
};
