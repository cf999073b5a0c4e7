#pragma once

// The progress listener of one job. From the job's start to its end it holds 127.0.0.1:5000, so that
// no second conversion can start meanwhile and no other program can take the tools' reports. Several
// tools may run at once, each reporting on a connection of its own (protocol/progress_protocol.h):
// the job expects each tool before it starts it, and names its process once it has; a connection is
// the tool's whose process its reports name, or else the next expected tool's. A connection that no
// expected tool is left to take is refused. A listener that can no longer listen says so at once, so
// that a job never waits for reports that can't come.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "job/progress_report.h"
#include "platform/unique_fd.h"

class ProgressListener {
 public:
  // The values a report leaves: the count done and the count that ends the stage, never negative.
  using ReportHandler = std::function<void(std::uint64_t current, std::uint64_t total)>;
  using FailureHandler = std::function<void()>;
  enum class State { kListening, kPortTaken, kNoThread };
  // A tool the job expects, until it forgets it.
  using Ticket = int;

  // Listens from now on; state() tells whether it could. `onFailure` runs on the listener's own
  // thread, once, should the listener stop listening before it is closed (its socket failed, or a
  // report could not be handed on).
  explicit ProgressListener(FailureHandler onFailure = {});
  // Closes the port.
  ~ProgressListener();
  ProgressListener(const ProgressListener&) = delete;
  ProgressListener& operator=(const ProgressListener&) = delete;

  State state() const { return state_; }
  bool Listening() const { return state_ == State::kListening; }
  // Before a tool starts: its reports will go to `onReport`, on the listener's own thread.
  Ticket Expect(ReportHandler onReport);
  // The expected tool runs as process `pid`.
  void Started(Ticket tool, pid_t pid);
  // The tool has ended, or never started: what it sent is handed on, its connection closed, and no
  // report of it comes after this returns. A connection the tool left open does not hold it.
  void Forget(Ticket tool);

 private:
  // A tool the job expects, and what its reports have left so far.
  struct Tool {
    ReportHandler onReport;
    pid_t pid = 0;  // once started
    bool connected = false;
  };
  // A connection, and the tool it belongs to once that is known (0 until then).
  struct Connection {
    UniqueFd socket;
    ProgressValues values;
    bool reported = false;
    Ticket tool = 0;
  };
  enum class Command { kNone, kExpect, kStarted, kForget, kStop };
  void Order(Command command, Ticket tool, pid_t pid = 0, ReportHandler onReport = {});
  void Listen();
  // The listener's loop; false when it stopped listening on a failure.
  bool ListenUntilStopped();
  // Takes a connection off the backlog, or refuses it; false when the socket no longer listens.
  bool Accept();
  // Hands on every report that has arrived on the connection; false once it has closed.
  bool TakeReports(Connection& connection, bool waitForMore);
  // Gives the connection to its tool once its reports tell which that is, and hands its last report on.
  void Assign(Connection& connection);
  void HandOn(const Connection& connection);

  FailureHandler onFailure_;
  State state_ = State::kPortTaken;
  UniqueFd listenSocket_;
  UniqueFd wake_;
  std::mutex mutex_;
  std::condition_variable done_;
  Command command_ = Command::kNone;
  Ticket commandTool_ = 0;
  pid_t commandPid_ = 0;
  ReportHandler commandHandler_;
  std::atomic<Ticket> lastTicket_{0};
  bool failed_ = false;  // the thread has ended on a failure: orders are no longer taken
  // Owned by the listener's thread.
  std::map<Ticket, Tool> tools_;  // in the order they were expected
  std::list<Connection> connections_;
  std::thread thread_;
};
