#include "job/progress_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <string_view>
#include <system_error>

#include "protocol/progress_protocol.h"

namespace {

constexpr int kListenBacklog = 8;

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

ProgressListener::ProgressListener(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {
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
  Order(Command::kStop, 0);
  thread_.join();
}

ProgressListener::Ticket ProgressListener::Expect(ReportHandler onReport) {
  const Ticket tool = ++lastTicket_;  // atomic: any thread may expect a tool
  if (Listening()) Order(Command::kExpect, tool, 0, std::move(onReport));
  return tool;
}

void ProgressListener::Started(Ticket tool, pid_t pid) {
  if (Listening()) Order(Command::kStarted, tool, pid);
}

void ProgressListener::Forget(Ticket tool) {
  if (Listening()) Order(Command::kForget, tool);
}

void ProgressListener::Order(Command command, Ticket tool, pid_t pid, ReportHandler onReport) {
  std::unique_lock lock(mutex_);
  command_ = command;
  commandTool_ = tool;
  commandPid_ = pid;
  commandHandler_ = std::move(onReport);
  eventfd_write(wake_.Get(), 1);
  done_.wait(lock, [&] { return command_ == Command::kNone || failed_; });
}

void ProgressListener::HandOn(const Connection& connection) {
  const auto tool = tools_.find(connection.tool);
  if (tool != tools_.end() && connection.reported) {
    tool->second.onReport(NotNegative(connection.values.current), NotNegative(connection.values.total));
  }
}

void ProgressListener::Assign(Connection& connection) {
  if (connection.tool != 0 || !connection.reported) return;
  // The tool whose process the reports name; a report that names none goes to the tool expected first.
  for (auto& [ticket, tool] : tools_) {
    const bool named = connection.values.process != 0 && tool.pid == connection.values.process;
    if (!tool.connected && (named || connection.values.process == 0)) {
      tool.connected = true;
      connection.tool = ticket;
      HandOn(connection);
      return;
    }
  }
}

bool ProgressListener::TakeReports(Connection& connection, bool waitForMore) {
  char buffer[kReportSize];
  for (;;) {
    const ssize_t received = recv(connection.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (received <= 0) return false;
    ParseProgressReport(std::string_view(buffer, static_cast<std::size_t>(received)), connection.values);
    const bool assigned = connection.tool != 0;
    connection.reported = true;
    if (assigned) {
      HandOn(connection);
    } else {
      Assign(connection);
    }
    if (!waitForMore) continue;
    return true;  // the next receive is the next report: back to the wait, which also hears orders
  }
}

bool ProgressListener::Accept() {
  UniqueFd socket = AcceptConnection(listenSocket_.Get());
  if (!socket.Valid()) return AcceptMayBeRetried(errno);
  // Taken only while an expected tool is left without one; any other is refused at once.
  const auto waiting = std::count_if(tools_.begin(), tools_.end(), [](const auto& tool) { return !tool.second.connected; });
  const auto unassigned = std::count_if(connections_.begin(), connections_.end(),
                                        [](const Connection& connection) { return connection.tool == 0; });
  if (unassigned < waiting) connections_.push_back({std::move(socket), {}, false, 0});
  return true;
}

void ProgressListener::Listen() {
  bool stopped = false;
  try {
    stopped = ListenUntilStopped();
  } catch (const std::exception&) {
    // A report that could not be handed on (no memory for it) is a listener that no longer works.
  }
  if (stopped) return;
  connections_.clear();
  {
    std::lock_guard lock(mutex_);
    failed_ = true;
    done_.notify_all();
  }
  if (onFailure_) onFailure_();
}

bool ProgressListener::ListenUntilStopped() {
  std::vector<pollfd> waits;
  std::vector<Connection*> connected;
  for (;;) {
    waits = {{wake_.Get(), POLLIN, 0}, {listenSocket_.Get(), POLLIN, 0}};
    connected.clear();
    for (Connection& connection : connections_) {
      if (!connection.socket.Valid()) continue;
      waits.push_back({connection.socket.Get(), POLLIN, 0});
      connected.push_back(&connection);
    }
    if (poll(waits.data(), waits.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((waits[0].revents | waits[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (waits[1].revents != 0 && !Accept()) return false;
    for (std::size_t i = 0; i < connected.size(); ++i) {
      // A connection that has closed keeps what it reported, for the tool it turns out to be.
      if (waits[i + 2].revents != 0 && !TakeReports(*connected[i], true)) connected[i]->socket.Reset();
    }
    // One that closed without a word is no tool's.
    connections_.remove_if([](const Connection& connection) {
      return !connection.socket.Valid() && connection.tool == 0 && !connection.reported;
    });

    if (waits[0].revents == 0) continue;
    eventfd_t ignored;
    eventfd_read(wake_.Get(), &ignored);
    std::lock_guard lock(mutex_);
    switch (command_) {
      case Command::kNone: break;
      case Command::kExpect: tools_[commandTool_].onReport = std::move(commandHandler_); break;
      case Command::kStarted:
        if (const auto tool = tools_.find(commandTool_); tool != tools_.end()) tool->second.pid = commandPid_;
        // A report that named the process before the job did finds its tool now.
        for (Connection& connection : connections_) Assign(connection);
        break;
      case Command::kForget: {
        // A tool that connected, reported and ended before this thread looked is still heard.
        for (int backlog = 0; backlog < kListenBacklog; ++backlog) {
          if (!Accept()) return false;
        }
        for (Connection& connection : connections_) {
          if (connection.socket.Valid() && (connection.tool == 0 || connection.tool == commandTool_)) {
            (void)TakeReports(connection, false);
          }
          Assign(connection);
        }
        connections_.remove_if([&](const Connection& connection) { return connection.tool == commandTool_; });
        tools_.erase(commandTool_);
        break;
      }
      case Command::kStop:
        connections_.clear();
        command_ = Command::kNone;
        done_.notify_all();
        return true;
    }
    command_ = Command::kNone;
    done_.notify_all();
  }
}
