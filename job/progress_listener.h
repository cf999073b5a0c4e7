#pragma once

// The progress listener of one job. From the job's start to its end it holds 127.0.0.1:5000, so that
// no second conversion can start meanwhile and no other program can take the tools' reports. During
// each tool stage it takes one connection from the stage's tool and hands every report on it
// (protocol/progress_protocol.h) to the job; a connection that comes at any other time, or a second
// one during a stage, is refused. A listener that can no longer listen says so at once, so that a
// job never waits for reports that can't come.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"

class ProgressListener {
 public:
  // The values a report leaves: the count done and the count that ends the stage, never negative.
  using ReportHandler = std::function<void(std::uint64_t current, std::uint64_t total)>;
  using FailureHandler = std::function<void()>;
  enum class State { kListening, kPortTaken, kNoThread };

  // Listens from now on; state() tells whether it could. `onReport` runs on the listener's own
  // thread, and so does `onFailure`, once, should the listener stop listening before it is closed
  // (its socket failed, or a report could not be handed on).
  explicit ProgressListener(ReportHandler onReport, FailureHandler onFailure = {});
  // Closes the port.
  ~ProgressListener();
  ProgressListener(const ProgressListener&) = delete;
  ProgressListener& operator=(const ProgressListener&) = delete;

  State state() const { return state_; }
  bool Listening() const { return state_ == State::kListening; }
  // The next tool to connect is the stage's.
  void BeginStage();
  // The stage's tool has ended: what it sent is handed on, its connection closed, and no report of
  // the stage comes after this returns. A connection the tool left open does not hold it.
  void EndStage();

 private:
  enum class Command { kNone, kBegin, kEnd, kStop };
  void Order(Command command);
  void Listen();
  // The listener's loop; false when it stopped listening on a failure.
  bool ListenUntilStopped();
  // Hands on every report on the stage's connection that has arrived; false when it has closed.
  bool TakeReports(bool waitForMore);

  ReportHandler onReport_;
  FailureHandler onFailure_;
  State state_ = State::kPortTaken;
  UniqueFd listenSocket_;
  UniqueFd wake_;
  std::mutex mutex_;
  std::condition_variable done_;
  Command command_ = Command::kNone;
  bool failed_ = false;  // the thread has ended on a failure: orders are no longer taken
  // Owned by the listener's thread.
  UniqueFd connection_;
  bool stageOpen_ = false;
  std::int32_t current_ = 0;
  std::int32_t total_ = 0;
  std::thread thread_;
};
