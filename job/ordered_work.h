#pragma once

// Items 1, 2, 3... done on threads of their own and handed over strictly in order. Items become
// available as their input does (MakeAvailable), up to a count that is known only at the end
// (SetCount). Each worker does one item at a time from start to end, so that a worker and what it
// starts keep to one core the way a shell loop does; no worker takes an item more than `ahead` places
// past the last one handed over, so a slow item holds back only so much finished work. What an item's
// work throws is thrown by the Take of that item.

#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

template <typename Result>
class OrderedWork {
 public:
  // Starts up to `workers` threads, fewer when the system gives no more, but at least one (or throws).
  OrderedWork(unsigned workers, int ahead, std::function<Result(int item)> work)
      : ahead_(ahead), work_(std::move(work)), done_(static_cast<std::size_t>(ahead)) {
    for (unsigned i = 0; i < workers; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        if (workers_.empty()) throw;
        break;
      }
    }
  }
  ~OrderedWork() {
    Stop();
    workers_.clear();
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Workers end the item they are on and take no more, and a Take that waits gets nothing.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    free_.notify_all();
    made_.notify_all();
  }

  // Items up to `last` may be worked on.
  void MakeAvailable(int last) {
    {
      std::lock_guard lock(mutex_);
      if (last <= available_) return;
      available_ = std::min(last, count_);
    }
    free_.notify_all();
  }
  // There are `count` items: all of them may be worked on, and none after them.
  void SetCount(int count) {
    {
      std::lock_guard lock(mutex_);
      count_ = count;
      available_ = count;
    }
    free_.notify_all();
    made_.notify_all();
  }

  // Waits for item `item`, which must be the one after the last taken; nothing once the count is
  // known and `item` is past it, or once the work is stopped.
  std::optional<Result> Take(int item) {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(item);
    made_.wait(lock, [&] { return !std::holds_alternative<std::monostate>(slot) || item > count_ || stopping_; });
    if (std::holds_alternative<std::monostate>(slot)) return std::nullopt;
    Slot taken = std::exchange(slot, std::monostate());
    taken_ = item;
    lock.unlock();
    free_.notify_all();
    if (std::exception_ptr* thrown = std::get_if<std::exception_ptr>(&taken)) std::rethrow_exception(*thrown);
    return std::move(std::get<Result>(taken));
  }

 private:
  // An item not made yet, its result, or what its work threw.
  using Slot = std::variant<std::monostate, Result, std::exception_ptr>;
  Slot& SlotOf(int item) { return done_[static_cast<std::size_t>(item % ahead_)]; }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      free_.wait(lock, [&] { return stopping_ || next_ > count_ || (next_ <= available_ && next_ <= taken_ + ahead_); });
      if (stopping_ || next_ > count_) return;
      const int item = next_++;
      lock.unlock();
      Slot made;
      try {
        made = work_(item);
      } catch (...) {
        made = std::current_exception();
      }
      lock.lock();
      SlotOf(item) = std::move(made);
      made_.notify_all();
    }
  }

  const int ahead_;
  const std::function<Result(int)> work_;
  std::mutex mutex_;
  std::condition_variable made_;  // the taker waits for its item
  std::condition_variable free_;  // the workers wait for an item they may take
  // Item n's result waits in done_[n % ahead_]: at most `ahead_` are between taken and made.
  std::vector<Slot> done_;
  int available_ = 0;
  int count_ = INT_MAX;  // until it is known
  int next_ = 1;
  int taken_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> workers_;  // last: joined before the rest goes
};
