#include "job/progress_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <thread>

#include "protocol/progress_protocol.h"
#include "job/progress_report.h"
#include "job/stage_text.h"
#include "platform/progress_bar.h"

ListenerRecord g_listenerRecord;

namespace {

constexpr int kListenBacklog = 4;

// The stage's listener thread. The stop joins it, so no listener thread outlives its stage and the
// next start cannot rewrite anything a running thread still uses.
std::thread listenerThread;
// The wake-up for that thread; the start opens it, the stop signals and closes it.
UniqueFd stopEvent;

enum class Wake { kInput, kStop };

// Input that has arrived takes precedence over the stop, so that a tool's last reports are shown.
Wake WaitForInputOrStop(int socket, int stop) {
  pollfd waits[] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
  while (poll(waits, 2, -1) < 0) {
    if (errno != EINTR) return Wake::kStop;
  }
  return waits[0].revents != 0 ? Wake::kInput : Wake::kStop;
}

UniqueFd AcceptConnection(int listenSocket) {
  int connection;
  do {
    connection = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  return UniqueFd(connection);
}

void ShowReports(int connection, int stop) {
  ProgressValues held;
  char buffer[kReportSize];
  // After the stop the tool has ended: take what it sent before, but don't wait for a connection
  // that something else may still hold open.
  bool stopping = false;
  for (;;) {
    if (!stopping && WaitForInputOrStop(connection, stop) == Wake::kStop) stopping = true;
    const ssize_t received = recv(connection, buffer, sizeof buffer, stopping ? MSG_DONTWAIT : 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    ParseProgressReport(std::string_view(buffer, static_cast<std::size_t>(received)), held);
    g_progressBar.Send(PBM_SETRANGE, 0, static_cast<LPARAM>(held.total & 0xFFFF) << 16);
    g_progressBar.Send(PBM_SETPOS, static_cast<WPARAM>(held.current), 0);
  }
}

}  // namespace

int StartProgressListener() {
  // Whatever happens below, this stage's thread must not find an earlier stage's descriptors.
  g_listenerRecord = ListenerRecord{};

  UniqueFd listenSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listenSocket.Valid()) return 0;
  // Lets the port be bound again while an earlier stage's connection lingers in TIME_WAIT; a port
  // on which another program listens still refuses the bind.
  const int reuse = 1;
  const sockaddr_in address = ProgressAddress();
  if (setsockopt(listenSocket.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
      bind(listenSocket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenSocket.Get(), kListenBacklog) != 0) {
    return 0;
  }
  UniqueFd event(eventfd(0, EFD_CLOEXEC));
  if (!event.Valid()) return 0;

  stopEvent = std::move(event);
  g_listenerRecord = ListenerRecord{.listenSocket = std::move(listenSocket), .stopEvent = stopEvent.Get()};
  return 1;
}

void BeginToolStage(int stage) {
  PostMessage(FindWindowByCaption(kMainWindowCaption), WM_CONVERT_STAGE, static_cast<WPARAM>(stage), 0);
  try {
    listenerThread = std::thread(ProgressListenerThread, std::move(g_listenerRecord));
  } catch (const std::system_error&) {
    // The tool runs without progress display; its socket has closed with the record.
  }
}

void StopProgressListener() {
  if (stopEvent.Valid()) eventfd_write(stopEvent.Get(), 1);
  if (listenerThread.joinable()) listenerThread.join();
  g_listenerRecord = ListenerRecord{};
  stopEvent.Reset();
}

void ProgressListenerThread(ListenerRecord record) {
  if (!record.listenSocket.Valid()) return;  // this stage's start failed
  UniqueFd connection;
  if (WaitForInputOrStop(record.listenSocket.Get(), record.stopEvent) == Wake::kInput) {
    connection = AcceptConnection(record.listenSocket.Get());
  }
  // One connection per stage: a tool that connects later is refused.
  record.listenSocket.Reset();
  if (!connection.Valid()) return;

  ShowReports(connection.Get(), record.stopEvent);
  shutdown(connection.Get(), SHUT_RDWR);
}
