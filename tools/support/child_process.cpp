#include "support/child_process.h"

#include "platform/process.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tools {

void EndWithParent() {
  const pid_t parent = getppid();
  // The signal comes when the thread that started this process ends; the converter's thread waits
  // for its tool, so that happens only when the converter has gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the line above took effect.
  if (getppid() != parent) raise(SIGKILL);
}

std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH means the system's default search path, as for execvp.
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string::size_type start = 0;
  while (start <= folders.size()) {
    std::string::size_type end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

int RunChild(const std::string& program, const std::vector<std::string>& arguments, int outputFd,
             const std::function<void(std::string_view)>& onOutput) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return 127;
  UniqueFd readEnd(pipeFds[0]);
  UniqueFd writeEnd(pipeFds[1]);
  // Ending with this tool, whatever kills it.
  const pid_t child =
      SpawnProcess(program, arguments, {.descriptors = {{writeEnd.Get(), outputFd}}, .endWithParent = true});
  if (child < 0) return 127;
  writeEnd.Reset();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
    if (got > 0) {
      onOutput(std::string_view(buffer, static_cast<std::size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  const int status = WaitForProcess(child);
  return status < 0 ? 127 : status;
}

}  // namespace tools
