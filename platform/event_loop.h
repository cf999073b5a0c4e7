#pragma once

// Work that other threads hand to one thread, run there one task at a time in the order it was
// handed over, while that thread waits for something and stays responsive: a front end's thread
// runs what a job's threads tell it, and keeps painting its window meanwhile.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class EventLoop {
 public:
  EventLoop() = default;
  virtual ~EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread: queues the task for the loop's thread and wakes it.
  void Post(std::function<void()> task);
  // The loop's thread: runs the tasks queued so far; a task queued meanwhile waits for the next round,
  // so that a task that posts another never keeps one round going.
  void RunPosted();
  // The loop's thread: runs tasks as they come until done() holds. done() is looked at again after
  // every task and every Wake, so whatever makes it true must Wake the loop. May be nested, for
  // instance inside a task.
  virtual void RunUntil(const std::function<bool()>& done) = 0;
  // Any thread: makes the loop's thread run its tasks and look at done() again soon.
  virtual void Wake() = 0;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t queued_ = 0;  // tasks ever queued, to tell one round's tasks from the next
  std::uint64_t ran_ = 0;
};

// The loop of a thread that has none of its own (the console, tests): it blocks between tasks.
class BlockingEventLoop final : public EventLoop {
 public:
  void RunUntil(const std::function<bool()>& done) override;
  void Wake() override;

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::uint64_t wakes_ = 0;
};
