#pragma once

// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT during a conversion cancel it, as closing
// the dialog does. A signal that was ignored when the program started (nohup's hang-up) stays ignored.

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

class CloseSignals {
 public:
  // Blocks those signals in this thread and every thread started after it, and calls `onSignal`
  // with the number of each one that arrives, on a thread of its own.
  explicit CloseSignals(std::function<void(int signal)> onSignal);
  // Stops listening and unblocks the signals again.
  ~CloseSignals();
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 private:
  sigset_t signals_;
  sigset_t previousMask_;
  UniqueFd signalFd_;
  UniqueFd stopFd_;
  std::thread watcher_;
};
