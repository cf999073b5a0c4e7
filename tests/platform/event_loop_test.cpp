// The loop a front end's thread runs while a job's threads hand it work.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"

namespace {

// RunUntil can return as soon as `ended` holds, with tasks still queued, so RunPosted after the
// join makes sure all 100 have run. `ran` and `threads` need no lock because the checks show that
// only the loop's thread touches them.
TEST(EventLoopTest, TasksFromAnotherThreadRunInOrderOnTheLoopsThread) {
  BlockingEventLoop loop;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      loop.Post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    ended = true;
    loop.Wake();
  });
  loop.RunUntil([&] { return ended.load(); });
  worker.join();
  loop.RunPosted();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
  for (const std::thread::id thread : threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(EventLoopTest, ARoundRunsOnlyWhatWasQueuedBeforeIt) {
  // A task that posts another must not keep one round going for ever.
  BlockingEventLoop loop;
  int handled = 0;
  std::function<void()> again = [&] {
    ++handled;
    loop.Post(again);
  };
  // Each round runs the one copy already queued, which queues the next copy, so `handled` goes to
  // 1 and then to 2.
  loop.Post(again);
  loop.RunPosted();
  EXPECT_EQ(handled, 1);
  loop.RunPosted();
  EXPECT_EQ(handled, 2);
}

TEST(EventLoopTest, ATaskThatWaitsKeepsRunningWhatOtherThreadsHandOver) {
  BlockingEventLoop loop;
  std::vector<std::string> events;
  std::atomic<bool> outerDone{false};
  std::thread outer([&] {
    loop.Post([&] {
      events.push_back("outer begins");
      std::atomic<bool> innerDone{false};
      std::thread inner([&] {
        loop.Post([&] { events.push_back("inner task"); });
        innerDone = true;
        loop.Wake();
      });
      // This RunUntil runs inside a task the loop is already running, so the inner task runs here,
      // between "outer begins" and "outer ends".
      loop.RunUntil([&] { return innerDone.load(); });
      inner.join();
      loop.RunPosted();
      events.push_back("outer ends");
    });
    outerDone = true;
    loop.Wake();
  });
  // `outerDone` only says that the outer task was posted, so the predicate also waits for that
  // task to have finished.
  loop.RunUntil([&] { return outerDone.load() && !events.empty() && events.back() == "outer ends"; });
  outer.join();
  EXPECT_EQ(events, (std::vector<std::string>{"outer begins", "inner task", "outer ends"}));
}

}  // namespace
