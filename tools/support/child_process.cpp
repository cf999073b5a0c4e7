#include "support/child_process.h"

#include "platform/process.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace tools {

void EndWithParent() {
  const pid_t parent = getppid();
  // The signal comes when the thread that started this process ends; the converter's thread waits
  // for its tool, so that happens only when the converter has gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the line above took effect.
  if (getppid() != parent) raise(SIGKILL);
}

int RunChild(const std::string& program, const std::vector<std::string>& arguments, int outputFd,
             const OutputReader& onOutput) {
  return RunChild(program, arguments, {ChildOutput{outputFd, onOutput}});
}

int RunChild(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<ChildOutput>& outputs) {
  std::vector<UniqueFd> readEnds;
  std::vector<UniqueFd> writeEnds;
  SpawnOptions options{.endWithParent = true};  // ending with this tool, whatever kills it
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return 127;
    readEnds.emplace_back(pipeFds[0]);
    writeEnds.emplace_back(pipeFds[1]);
  }
  // A write end under a number that another one is moved to would be overwritten before its own
  // move: the moves to the standard streams go first, and the pipes are all above them.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (writeEnds[i].Get() <= STDERR_FILENO) return 127;
    options.descriptors.push_back({writeEnds[i].Get(), outputs[i].childFd});
  }
  std::stable_sort(options.descriptors.begin(), options.descriptors.end(), [](const auto& a, const auto& b) {
    return (a.second <= STDERR_FILENO) > (b.second <= STDERR_FILENO);
  });
  const pid_t child = SpawnProcess(program, arguments, options);
  if (child < 0) return 127;
  writeEnds.clear();
  std::vector<pollfd> open;
  for (const UniqueFd& readEnd : readEnds) open.push_back({readEnd.Get(), POLLIN, 0});
  // As much as a pipe holds, so that a child that writes whole pictures is read in few calls.
  std::vector<char> buffer(65536);
  while (std::any_of(open.begin(), open.end(), [](const pollfd& p) { return p.fd >= 0; })) {
    if (poll(open.data(), open.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (open[i].fd < 0 || open[i].revents == 0) continue;
      const ssize_t got = read(open[i].fd, buffer.data(), buffer.size());
      if (got > 0 && outputs[i].onOutput(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) continue;
      if (got < 0 && errno == EINTR) continue;
      readEnds[i].Reset();
      open[i].fd = -1;  // poll skips it from now on
    }
  }
  const int status = WaitForProcess(child);
  return status < 0 ? 127 : status;
}

}  // namespace tools
