#include "job/progress_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <string_view>
#include <system_error>

#include "job/progress_report.h"
#include "protocol/progress_protocol.h"

namespace {

constexpr int kListenBacklog = 4;

UniqueFd AcceptConnection(int listenSocket) {
  int connection;
  do {
    connection = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  return UniqueFd(connection);
}

// An accept that failed for the one connection (it was reset, or the process is short of descriptors
// for a moment) leaves the socket listening; any other failure means it no longer does.
bool AcceptMayBeRetried(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED || error == EPROTO ||
         error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM || error == EPERM;
}

std::uint64_t NotNegative(std::int32_t value) { return value < 0 ? 0 : static_cast<std::uint64_t>(value); }

}  // namespace

ProgressListener::ProgressListener(ReportHandler onReport, FailureHandler onFailure)
    : onReport_(std::move(onReport)), onFailure_(std::move(onFailure)) {
  UniqueFd listenSocket(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listenSocket.Valid()) return;
  // Lets the port be bound again while an earlier job's connections linger in TIME_WAIT; a port on
  // which another program listens still refuses the bind.
  const int reuse = 1;
  const sockaddr_in address = ProgressAddress();
  if (setsockopt(listenSocket.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(listenSocket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenSocket.Get(), kListenBacklog) != 0) {
    return;
  }
  UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.Valid()) return;
  listenSocket_ = std::move(listenSocket);
  wake_ = std::move(wake);
  try {
    thread_ = std::thread([this] { Listen(); });
    state_ = State::kListening;
  } catch (const std::system_error&) {
    listenSocket_.Reset();
    state_ = State::kNoThread;
  }
}

ProgressListener::~ProgressListener() {
  if (!thread_.joinable()) return;
  Order(Command::kStop);
  thread_.join();
}

void ProgressListener::BeginStage() {
  if (Listening()) Order(Command::kBegin);
}

void ProgressListener::EndStage() {
  if (Listening()) Order(Command::kEnd);
}

void ProgressListener::Order(Command command) {
  std::unique_lock lock(mutex_);
  command_ = command;
  eventfd_write(wake_.Get(), 1);
  done_.wait(lock, [&] { return command_ == Command::kNone || failed_; });
}

bool ProgressListener::TakeReports(bool waitForMore) {
  char buffer[kReportSize];
  for (;;) {
    const ssize_t received = recv(connection_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (received <= 0) return false;
    ProgressValues held{current_, total_};
    ParseProgressReport(std::string_view(buffer, static_cast<std::size_t>(received)), held);
    current_ = held.current;
    total_ = held.total;
    onReport_(NotNegative(current_), NotNegative(total_));
    if (!waitForMore) continue;
    return true;  // the next receive is the next report: back to the wait, which also hears orders
  }
}

void ProgressListener::Listen() {
  bool stopped = false;
  try {
    stopped = ListenUntilStopped();
  } catch (const std::exception&) {
    // A report that could not be handed on (no memory for it) is a listener that no longer works.
  }
  if (stopped) return;
  connection_.Reset();
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
    done_.notify_all();
  }
  if (onFailure_) onFailure_();
}

bool ProgressListener::ListenUntilStopped() {
  for (;;) {
    pollfd waits[] = {{wake_.Get(), POLLIN, 0}, {listenSocket_.Get(), POLLIN, 0}, {connection_.Get(), POLLIN, 0}};
    const nfds_t count = connection_.Valid() ? 3 : 2;
    if (poll(waits, count, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((waits[0].revents | waits[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) return false;

    if (waits[1].revents != 0) {
      UniqueFd connection = AcceptConnection(listenSocket_.Get());
      if (!connection.Valid() && !AcceptMayBeRetried(errno)) return false;
      // One connection per stage, and none between stages: any other is refused at once.
      if (connection.Valid() && stageOpen_ && !connection_.Valid()) {
        connection_ = std::move(connection);
        stageOpen_ = false;
      }
    }
    if (connection_.Valid() && waits[2].revents != 0 && !TakeReports(true)) connection_.Reset();

    if (waits[0].revents == 0) continue;
    eventfd_t ignored;
    eventfd_read(wake_.Get(), &ignored);
    std::lock_guard lock(mutex_);
    switch (command_) {
      case Command::kNone: break;
      case Command::kBegin:
        stageOpen_ = true;
        // Until a report names them: nothing done of the range the dialog opens with.
        current_ = ProgressValues{}.current;
        total_ = ProgressValues{}.total;
        break;
      case Command::kEnd:
        // A tool that connected, reported and ended before this thread looked is still heard.
        if (stageOpen_) {
          UniqueFd connection = AcceptConnection(listenSocket_.Get());
          if (connection.Valid()) connection_ = std::move(connection);
        }
        if (connection_.Valid()) {
          (void)TakeReports(false);
          shutdown(connection_.Get(), SHUT_RDWR);
          connection_.Reset();
        }
        stageOpen_ = false;
        break;
      case Command::kStop:
        connection_.Reset();
        command_ = Command::kNone;
        done_.notify_all();
        return true;
    }
    command_ = Command::kNone;
    done_.notify_all();
  }
}
