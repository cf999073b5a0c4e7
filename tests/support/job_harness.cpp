#include "support/job_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "job/job_runner.h"
#include "support/test_support.h"

namespace job_testing {

namespace {

// Points file descriptor 1 at a file for its lifetime; the tools inherit it too.
class StandardOutputCapture {
 public:
  explicit StandardOutputCapture(const std::filesystem::path& file) : file_(file) {
    std::fflush(stdout);
    saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (saved_ < 0 || fd < 0) throw std::runtime_error("cannot capture standard output");
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
  ~StandardOutputCapture() { Restore(); }
  std::string Finish() {
    Restore();
    return testing_support::ReadFileText(file_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

}  // namespace

JobRun RunJob(const std::filesystem::path& startDirectory, const std::filesystem::path& workDirectory,
              const std::string& target, const std::string& source,
              const std::function<void(WPARAM stage)>& onStage,
              const std::function<void(const ReceivedMessage&)>& onBar) {
  JobRun run;
  testing_support::ScopedCurrentDirectory inWorkDirectory(workDirectory);
  JobRunner runner(startDirectory.string(),
                   JobHandlers{
                       .onStage =
                           [&](WPARAM stage) {
                             run.messages.push_back({WM_CONVERT_STAGE, stage, 0});
                             if (onStage) onStage(stage);
                           },
                       .onProgress =
                           [&](UINT message, WPARAM wParam, LPARAM lParam) {
                             run.messages.push_back({message, wParam, lParam});
                             if (onBar) onBar(run.messages.back());
                             return LRESULT{0};
                           },
                       .onMessage = [&](const std::string& text) { run.messageBoxes.push_back(text); },
                   });
  StandardOutputCapture capture(workDirectory / "job-stdout");
  run.outcome = runner.Run(target, source);
  run.standardOutput = capture.Finish();
  std::filesystem::remove(workDirectory / "job-stdout");
  return run;
}

}  // namespace job_testing
