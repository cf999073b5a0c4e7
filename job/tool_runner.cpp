#include "job/tool_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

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

struct ToolStart {
  ProcessInformation& process;
  const std::string& commandLine;
};

// Starts every tool before waiting for any.
std::vector<ToolRun> RunTools(std::span<const ToolStart> tools) {
  std::vector<ToolRun> runs(tools.size());
  std::vector<UniqueFd> errors;
  errors.reserve(tools.size());
  // The tools write to the same standard output; what the job printed must come before it.
  std::fflush(stdout);
  const auto startTime = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // An anonymous file rather than a pipe: a tool that writes much never blocks on it.
    errors.emplace_back(memfd_create("tool-errors", MFD_CLOEXEC));
    runs[i].started = tools[i].process.Start(tools[i].commandLine, errors[i].Get());
  }
  g_toolTimes.startNanoseconds += NanosecondsSince(startTime);
  const auto runTime = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (!runs[i].started) continue;
    // A close request sets the flag before it terminates the tools; one that came while this tool
    // was being started found nothing to terminate, so the tool is ended here instead of running on.
    if (g_cancelRequested) tools[i].process.Terminate();
    runs[i].exitStatus = tools[i].process.Wait();
    ++g_toolTimes.runs;
    if (errors[i].Valid()) runs[i].lastErrorLine = ReadLastLine(errors[i].Get());
  }
  g_toolTimes.runNanoseconds += NanosecondsSince(runTime);
  return runs;
}

}  // namespace

std::string ToolRun::Reason() const {
  if (!lastErrorLine.empty()) return lastErrorLine;
  return ToolEndedWithoutReason(exitStatus);
}

void TerminateTools() {
  g_toolProcess.Terminate();
  g_pairedToolProcess.Terminate();
}

ToolRun RunTool(const std::string& commandLine) {
  ToolStart tools[] = {{g_toolProcess, commandLine}};
  return RunTools(tools)[0];
}

std::pair<ToolRun, ToolRun> RunToolPair(const std::string& first, const std::string& second) {
  ToolStart tools[] = {{g_toolProcess, first}, {g_pairedToolProcess, second}};
  const std::vector<ToolRun> runs = RunTools(tools);
  return {runs[0], runs[1]};
}
