#pragma once

// The one door from a front end into the engine. A front end makes one JobRunner on its own thread,
// with that thread's event loop, and runs each conversion through it: Run takes a request and an
// observer and returns how the job ended, telling the observer everything on this same thread while
// the job works on a thread of its own. The front end keeps running meanwhile (a window keeps
// painting, a close request comes in) through the event loop.

#include <mutex>

#include "job/job_request.h"
#include "platform/event_loop.h"

class ConversionJob;

class JobRunner {
 public:
  // `loop` is the calling thread's, which runs the jobs and hears them from then on.
  explicit JobRunner(EventLoop& loop);
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Runs one conversion to its end; the observer hears of it on this thread, all of it before Run
  // returns.
  JobResult Run(const JobRequest& request, JobObserver& observer);
  // Any thread, for a close request or a signal, after which the front end ends: the running job is
  // cancelled (its tools killed, what it made removed, the target left as it was), and every later
  // Run is cancelled before it starts. Whether a job was running.
  bool Stop();
  bool Stopped() const;

 private:
  EventLoop& loop_;
  mutable std::mutex mutex_;
  ConversionJob* running_ = nullptr;
  bool stopped_ = false;
};
