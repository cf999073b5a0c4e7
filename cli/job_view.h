#pragma once

// What a console front end shows of the job that runs: its stages and progress, drawn by each view
// its own way; the job's messages on standard error, on a clean line; and, when asked for, the
// converter's console lines on standard output.

#include <cstdio>
#include <string>

#include "job/job_request.h"

class JobView : public JobObserver {
 public:
  explicit JobView(bool verbose) : verbose_(verbose) {}

  void OnMessage(const std::string& text) override {
    ClearProgressLine();
    WriteLine(stderr, text);
  }
  void OnConsoleLine(const std::string& text) override {
    if (!verbose_) return;
    ClearProgressLine();
    WriteLine(stdout, text);
  }
  // Clears a progress line drawn in place, so that the next text starts on a clean line.
  virtual void ClearProgressLine() = 0;

 private:
  // A message box needs no line end; a console line does, or the next output runs into it.
  static void WriteLine(std::FILE* out, const std::string& text) {
    std::fputs(text.c_str(), out);
    if (text.empty() || text.back() != '\n') std::fputc('\n', out);
    std::fflush(out);
  }

  bool verbose_;
};
