#pragma once

// Starting a process, waiting for it, and terminating it from another thread.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

// How a child process starts, beyond its program and arguments.
struct SpawnOptions {
  // Descriptors of this process the child finds under other numbers: {here, there}, such as a pipe as
  // its standard input. Every other descriptor above the standard streams is closed in the child.
  std::vector<std::pair<int, int>> descriptors = {};
  // A process group of its own, which one kill ends with everything it started.
  bool ownProcessGroup = false;
  // Killed when the thread that starts it ends, as the process dies however it dies. This takes a
  // fork of the whole process rather than the lighter spawn, so it suits a small one.
  bool endWithParent = false;
  // Where it starts; empty for this process's current directory.
  std::string workingDirectory = {};
};

// Starts `program`, by exactly that path, with `arguments` (without argv[0]), this process's
// environment, a broken pipe's signal at its default and no signal blocked; other signals keep the
// dispositions this process was given (a conversion run under nohup keeps its tools under it too). A
// bare name is refused (EINVAL): the system's own search of PATH takes its relative folders, the
// current one among them; FindOnPath finds a program. The one way this system starts a process: the
// tools, the tools' ffmpeg, the preview's ffmpeg. The process id, or -1 with errno set.
[[nodiscard]] pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const SpawnOptions& options);

// The full path of an executable file named `name` in one of PATH's folders (the system's default
// ones when PATH is unset), or nothing. Only absolute folders count: a program started in another
// folder, a user's folder among them, would find a different file through a relative one.
std::optional<std::string> FindOnPath(std::string_view name);

// Waits for the child to end, reaps it and returns its exit status (128 + signal number when a signal
// ended it), or -1 when it can't be waited for.
[[nodiscard]] int WaitForProcess(pid_t pid);

// The record of the running tool. All four fields are zero while none runs. One thread starts and
// waits; any other thread may terminate meanwhile.
class ProcessInformation {
 public:
  // Starts `program`, by exactly that path and nothing else, with `arguments`, this process's standard
  // input, standard error and environment, in `workingDirectory` (empty: this process's current
  // directory) and in a process group of its own; `standardError`, when not -1, replaces the standard
  // error stream. Its standard output is discarded: nothing a tool prints is for the user, and a
  // closed one (the program's output read by `head -1`) must not end it.
  // Returns false when it could not be started; the record then stays zero. Also false while a tool
  // started earlier has not been waited for.
  [[nodiscard]] bool Start(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingDirectory = {}, int standardError = -1);
  // Blocks until the tool has ended, reaps it, clears the record and returns its exit status
  // (128 + signal number when a signal ended it). Returns -1 when no tool was started.
  int Wait();
  // Kills the running tool and its process group at once (SIGKILL) and returns once the tool has
  // ended, so that nothing it was still writing lands after the caller's clean-up; Wait still reaps
  // it. Does nothing when none runs. Never reaches a process that merely reuses the tool's id.
  void Terminate();

  int processHandle() const { return processHandle_.load(); }  // a pidfd
  pid_t processId() const { return processId_.load(); }

 private:
  std::mutex mutex_;  // held while signalling and while reaping, so a kill never meets a reaped id
  std::atomic<int> processHandle_{0};
  std::atomic<pid_t> processId_{0};
};
