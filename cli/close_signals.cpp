/*
 * Turns the four close signals into calls made on a thread of its own. The constructor blocks them
 * in the calling thread and reads them from a signalfd on a watcher thread, which polls that
 * beside an eventfd. The destructor writes to the eventfd to end the watcher, joins it, then
 * restores the earlier mask.
 */
#include "cli/close_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CloseSignals::CloseSignals(std::function<void(int signal)> onSignal) {
  sigemptyset(&signals_);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction disposition {};
    // A signal whose handler is SIG_IGN stays out of the set, so it is neither blocked nor read
    // and stays ignored.
    if (sigaction(signal, nullptr, &disposition) == 0 && disposition.sa_handler == SIG_IGN) continue;
    sigaddset(&signals_, signal);
  }
  // Blocked before the job's threads exist, so only the watcher takes them. The tools start with a
  // clear mask of their own.
  pthread_sigmask(SIG_BLOCK, &signals_, &previousMask_);
  signalFd_.Reset(signalfd(-1, &signals_, SFD_CLOEXEC));
  stopFd_.Reset(eventfd(0, EFD_CLOEXEC));
  watcher_ = std::thread([this, onSignal = std::move(onSignal)] {
    pollfd fds[2] = {{signalFd_.Get(), POLLIN, 0}, {stopFd_.Get(), POLLIN, 0}};
    // A poll interrupted with EINTR is retried; any other failure ends the watcher.
    while (poll(fds, 2, -1) >= 0 || errno == EINTR) {
      if (fds[1].revents != 0) return;
      signalfd_siginfo info;
      if (fds[0].revents != 0 && read(signalFd_.Get(), &info, sizeof info) == sizeof info) {
        onSignal(static_cast<int>(info.ssi_signo));
      }
    }
  });
}

CloseSignals::~CloseSignals() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(stopFd_.Get(), &one, sizeof one);  // can't overflow once
  // The thread is joined before the mask is restored, so no signal is read once the destructor
  // returns.
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}
