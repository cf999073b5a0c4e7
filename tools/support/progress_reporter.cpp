#include "support/progress_reporter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "protocol/progress_protocol.h"

namespace tools {

ProgressReporter::ProgressReporter(std::chrono::milliseconds minimumGap) : minimumGap_(minimumGap) {
  UniqueFd connection(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in address = ProgressAddress();
  if (connection.Valid() && connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    socket_ = std::move(connection);
  }
}

void ProgressReporter::Report(std::int64_t current, std::int64_t total) {
  if (!socket_.Valid() || total <= 0) return;
  if (sentAny_ && std::chrono::steady_clock::now() - lastSent_ < minimumGap_) return;
  // An estimate of the total may fall short of the real count; the bar never runs past its end.
  Send(std::clamp<std::int64_t>(current, 0, total), total);
}

void ProgressReporter::Finish(std::int64_t total) {
  if (socket_.Valid()) Send(total, total);
}

void ProgressReporter::Send(std::int64_t current, std::int64_t total) {
  if (total > kLargestTotal) {
    current = current * kLargestTotal / total;
    total = kLargestTotal;
  }
  // The process id tells this tool's connection apart from another tool's that runs at the same time.
  std::string report = std::string(kCurrentKey) + std::to_string(current) + " " + std::string(kTotalKey) +
                       std::to_string(total) + " " + std::string(kProcessKey) + std::to_string(getpid());
  // Padded to one whole receive, so that the closing report may follow the one before at once.
  report.resize(kReportSize, '\0');
  // One write per report. MSG_NOSIGNAL: a listener that has gone away must not kill the tool; after
  // the first failure there is no one left to tell.
  if (send(socket_.Get(), report.data(), report.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(report.size())) {
    socket_.Reset();
    return;
  }
  sentAny_ = true;
  lastSent_ = std::chrono::steady_clock::now();
}

}  // namespace tools
