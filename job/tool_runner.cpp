#include "job/tool_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "job/job_messages.h"
#include "job/job_state.h"
#include "platform/unique_fd.h"

namespace {

// A failing tool's reason is its last line; ffmpeg may write many before it.
constexpr off_t kErrorTailBytes = 4096;

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string LastLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t lineStart = text.find_last_of("\r\n");
  return std::string(lineStart == std::string_view::npos ? text : text.substr(lineStart + 1));
}

std::string ReadLastLine(int file) {
  const off_t size = lseek(file, 0, SEEK_END);
  if (size <= 0) return {};
  const off_t start = size > kErrorTailBytes ? size - kErrorTailBytes : 0;
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  const ssize_t got = pread(file, tail.data(), tail.size(), start);
  return got > 0 ? LastLine(std::string_view(tail.data(), static_cast<std::size_t>(got))) : std::string();
}

}  // namespace

std::string ToolRun::Reason() const {
  if (!lastErrorLine.empty()) return lastErrorLine;
  return ToolEndedWithoutReason(exitStatus);
}

ToolRun RunTool(const std::string& commandLine) {
  ToolRun run;
  // The tool writes to the same standard output; what the job printed must come before it.
  std::fflush(stdout);
  // An anonymous file rather than a pipe: a tool that writes much never blocks on it.
  const UniqueFd errors(memfd_create("tool-errors", MFD_CLOEXEC));
  const auto startTime = std::chrono::steady_clock::now();
  run.started = g_toolProcess.Start(commandLine, errors.Get());
  if (run.started) {
    g_toolTimes.startNanoseconds += NanosecondsSince(startTime);
    // A close request sets the flag before it terminates the tool; one that came while the tool was
    // being started found no tool to terminate, so the tool is ended here instead of running on.
    if (g_cancelRequested) g_toolProcess.Terminate();
    const auto runTime = std::chrono::steady_clock::now();
    run.exitStatus = g_toolProcess.Wait();
    g_toolTimes.runNanoseconds += NanosecondsSince(runTime);
    ++g_toolTimes.runs;
    if (errors.Valid()) run.lastErrorLine = ReadLastLine(errors.Get());
  }
  return run;
}
