/*
 * Queues tasks from any thread for the loop's thread; the blocking loop sleeps between rounds
 * until woken.
 */
#include "platform/event_loop.h"

#include <utility>

void EventLoop::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ++queued_;
  }
  Wake();
}

void EventLoop::RunPosted() {
  std::unique_lock lock(mutex_);
  // Only tasks queued before this call run; ones they post wait for the next round.
  const std::uint64_t end = queued_;
  while (!tasks_.empty() && ran_ < end) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    ++ran_;
    lock.unlock();
    task();
    lock.lock();
  }
}

void BlockingEventLoop::RunUntil(const std::function<bool()>& done) {
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(mutex_);
      // Read before running, so a wake during RunPosted still ends the wait.
      seen = wakes_;
    }
    RunPosted();
    if (done()) return;
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [&] { return wakes_ != seen; });
  }
}

void BlockingEventLoop::Wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  woken_.notify_all();
}
