#include "job/job_runner.h"

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "job/conversion_job.h"

namespace {

// The job's side of the observer: what the job's threads say is handed to the front end's thread in
// the order they said it. Stages, progress and reports wait until the front end has taken them, so
// that the job goes on only once the user has seen a report and the front end is never behind the
// job; console lines don't wait.
class Relay final : public JobObserver {
 public:
  Relay(EventLoop& loop, JobObserver& observer) : loop_(loop), observer_(observer) {}

  void OnStage(Stage stage) override {
    Call([this, stage] { observer_.OnStage(stage); });
  }
  void OnProgress(std::uint64_t done, std::uint64_t total) override {
    Call([this, done, total] { observer_.OnProgress(done, total); });
  }
  void OnReport(const Report& report) override {
    Call([this, &report] { observer_.OnReport(report); });
  }
  void OnConsoleLine(const ConsoleLine& line) override {
    loop_.Post([this, line] { observer_.OnConsoleLine(line); });
  }

 private:
  void Call(const std::function<void()>& task) {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    loop_.Post([&] {
      task();
      std::lock_guard lock(mutex);
      done = true;
      answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
  }

  EventLoop& loop_;
  JobObserver& observer_;
};

}  // namespace

JobRunner::JobRunner(EventLoop& loop) : loop_(loop) {}

JobResult JobRunner::Run(const JobRequest& request, JobObserver& observer) {
  Relay relay(loop_, observer);
  ConversionJob job(request, relay);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return {.outcome = JobOutcome::kCancelled};
    running_ = &job;
  }
  JobResult result;
  std::atomic<bool> ended{false};
  try {
    std::thread worker([&] {
      result = job.Run();
      ended = true;
      loop_.Wake();
    });
    loop_.RunUntil([&] { return ended.load(); });
    worker.join();
  } catch (const std::system_error&) {
    result.failure = Report{.code = ReportCode::kThreadNotStarted};
    observer.OnReport(*result.failure);
  }
  // What the job said last is heard before Run returns.
  loop_.RunPosted();
  std::lock_guard lock(mutex_);
  running_ = nullptr;
  result.toolTimes = job.toolTimes();
  return result;
}

bool JobRunner::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (running_ == nullptr) return false;
  running_->Cancel();
  return true;
}

bool JobRunner::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}
