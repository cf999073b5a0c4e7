#pragma once

// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT during a conversion become a close request
// to the console window, so that the command-line front end cancels the way the dialog does when its
// window is closed: on its own thread, with the job's messages still answered.

#include <atomic>
#include <csignal>
#include <thread>

#include "platform/unique_fd.h"
#include "platform/window_messages.h"

class CloseSignals {
 public:
  // Blocks those signals in this thread and every thread started after it, and posts WM_CLOSE (first
  // parameter the signal number) to the window for each one that arrives.
  explicit CloseSignals(WindowHandle window);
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
