#include "job/job_runner.h"

#include <atomic>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "job/conversion_job.h"
#include "job/job_messages.h"

namespace {

// The job's side of the observer: what the job's threads say is handed to the front end's thread in
// the order they said it. Stages, progress and messages wait until the front end has taken them, so
// that the job goes on only once the user has seen a message and the front end is never behind the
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
  void OnMessage(const std::string& text) override {
    Call([this, &text] { observer_.OnMessage(text); });
  }
  void OnConsoleLine(const std::string& text) override {
    loop_.Post([this, text] { observer_.OnConsoleLine(text); });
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
    if (stopped_) return {JobOutcome::kCancelled, {}};
    running_ = &job;
  }
  JobOutcome outcome = JobOutcome::kFailed;
  std::atomic<bool> ended{false};
  try {
    std::thread worker([&] {
      outcome = job.Run();
      ended = true;
      loop_.Wake();
    });
    loop_.RunUntil([&] { return ended.load(); });
    worker.join();
  } catch (const std::system_error&) {
    observer.OnMessage(kThreadNotStartedMessage);
  }
  // What the job said last is heard before Run returns.
  loop_.RunPosted();
  std::lock_guard lock(mutex_);
  running_ = nullptr;
  return {outcome, job.toolTimes()};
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
