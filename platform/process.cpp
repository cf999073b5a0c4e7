#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unique_fd.h"

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace {

// The shell's convention: the exit status, or 128 + the number of the signal that ended it.
int ExitStatusOf(const siginfo_t& ended) {
  return ended.si_code == CLD_EXITED ? ended.si_status : 128 + ended.si_status;
}

void WaitUntilEnded(int pidfd) {
  pollfd ended{pidfd, POLLIN, 0};
  while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
}

// Keeps a descriptor off the standard streams when one of them was closed: a pidfd off 0, which means
// "no tool", and any descriptor a tool is given off the number it is given as.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

}  // namespace

pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options) {
  if (program.find('/') == std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The one disposition this program itself may set to "ignore" (the command line does, so that a
  // closed output never ends it); the others are as the user started us, nohup's ignored hang-up
  // included, and pass on as they are.
  constexpr int kDefaultSignals[] = {SIGPIPE};
  // Closing the rest holds even for a descriptor someone opened without close-on-exec.
  int firstClosed = STDERR_FILENO + 1;
  for (const auto& [from, to] : options.descriptors) firstClosed = std::max(firstClosed, to + 1);

  if (options.endWithParent) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here to exec.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    if (options.ownProcessGroup && setpgid(0, 0) != 0) _exit(127);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(127);
    for (const int signal : kDefaultSignals) ::signal(signal, SIG_DFL);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    for (const auto& [from, to] : options.descriptors) {
      // dup2 leaves the new descriptor open across exec; one already in place needs telling.
      if ((from == to ? fcntl(to, F_SETFD, 0) : dup2(from, to)) < 0) _exit(127);
    }
    close_range(static_cast<unsigned>(firstClosed), ~0U, 0);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attributes);
    return -1;
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t defaultSignals;
  sigemptyset(&defaultSignals);
  for (const int signal : kDefaultSignals) sigaddset(&defaultSignals, signal);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  bool prepared = posix_spawnattr_setflags(&attributes, flags) == 0 && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                  posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
                  posix_spawnattr_setsigdefault(&attributes, &defaultSignals) == 0;
  for (const auto& [from, to] : options.descriptors) {
    prepared = prepared && posix_spawn_file_actions_adddup2(&actions, from, to) == 0;
  }
  prepared = prepared && posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed) == 0;
  if (!options.workingDirectory.empty()) {
    prepared = prepared && posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str()) == 0;
  }

  pid_t pid = -1;
  int error = EINVAL;
  if (prepared) error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

std::optional<std::string> FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (!folder.starts_with('/')) continue;
    const std::string candidate = folder + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

int WaitForProcess(pid_t pid) {
  siginfo_t info{};
  int waited;
  while ((waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  return waited < 0 ? -1 : ExitStatusOf(info);
}

bool ProcessInformation::Start(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& workingDirectory, int standardError) {
  const UniqueFd discarded(AboveStandardStreams(open("/dev/null", O_WRONLY | O_CLOEXEC)));
  if (!discarded.Valid()) return false;
  // Held from the spawn until the record is filled: a Terminate meanwhile then either finds nothing
  // yet or the whole record.
  std::lock_guard lock(mutex_);
  if (processHandle_.load() != 0) return false;  // one tool at a time; the running one is not lost
  // Its own group: a terminal's Ctrl-C reaches only the front end, which then ends the tool itself.
  SpawnOptions options{.ownProcessGroup = true, .workingDirectory = workingDirectory};
  options.descriptors.push_back({discarded.Get(), STDOUT_FILENO});
  if (standardError >= 0) options.descriptors.push_back({standardError, STDERR_FILENO});
  const pid_t pid = SpawnProcess(program, arguments, options);
  if (pid < 0) return false;
  const int pidfd = AboveStandardStreams(pidfd_open(pid, 0));
  if (pidfd < 0) {
    // Without a handle it could be neither waited for nor terminated safely, so it must not run.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  processId_.store(pid);
  processHandle_.store(pidfd);
  return true;
}

int ProcessInformation::Wait() {
  const int pidfd = processHandle_.load();
  if (pidfd == 0) return -1;
  // Not under the lock: Terminate must be able to get in while the tool runs.
  WaitUntilEnded(pidfd);

  std::lock_guard lock(mutex_);
  siginfo_t info{};
  int reaped;
  while ((reaped = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED)) < 0 && errno == EINTR) {
  }
  close(pidfd);
  processHandle_.store(0);
  processId_.store(0);
  return reaped < 0 ? -1 : ExitStatusOf(info);
}

void ProcessInformation::Terminate() {
  std::lock_guard lock(mutex_);
  const int pidfd = processHandle_.load();
  if (pidfd == 0) return;
  // The pidfd names this very process; the group id stays reserved while its leader is unreaped,
  // and reaping waits for this lock, so neither signal can reach a process that reuses the ids.
  pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
  kill(-processId_.load(), SIGKILL);
  // Returning only once it has ended means nothing it still had under way lands after the caller's
  // clean-up.
  WaitUntilEnded(pidfd);
}
