#include "job/tool_runner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "platform/path.h"
#include "protocol/tool_results.h"

namespace {

// A failing tool's reason is its last line, and notices come near the end; ffmpeg may write much
// before them.
constexpr off_t kErrorTailBytes = 64 * 1024;

std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The last line and the notices of what the tool wrote to its standard error.
void ReadErrors(int file, ToolRun& run) {
  const off_t size = lseek(file, 0, SEEK_END);
  if (size <= 0) return;
  const off_t start = size > kErrorTailBytes ? size - kErrorTailBytes : 0;
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  const ssize_t got = pread(file, tail.data(), tail.size(), start);
  if (got <= 0) return;
  const std::string_view text = TrimEnd(std::string_view(tail.data(), static_cast<std::size_t>(got)));
  const std::size_t lastStart = text.find_last_of("\r\n");
  run.lastErrorLine = std::string(lastStart == std::string_view::npos ? text : text.substr(lastStart + 1));
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = TrimEnd(text.substr(at, end - at));
    if (line.starts_with(kToolNoticeMarker)) run.notices.emplace_back(line.substr(kToolNoticeMarker.size()));
    at = end + 1;
  }
}

}  // namespace

Report ToolNotStartedReport(const ToolCommand& command) {
  const std::size_t separator = command.program.rfind(kPathSeparator);
  return {.code = ReportCode::kToolNotStarted, .path = command.program.substr(0, separator),
          .tool = command.program.substr(separator + 1)};
}

RunningTool::~RunningTool() {
  if (!started_) return;
  process_.Terminate();
  (void)runner_.Wait(*this);
}

ToolRunner::ToolRunner(std::string workFolder) : workFolder_(std::move(workFolder)) {}

ToolRunner::~ToolRunner() { Cancel(); }

std::unique_ptr<RunningTool> ToolRunner::Start(const ToolCommand& command) {
  auto tool = std::make_unique<RunningTool>(*this);
  // An anonymous file rather than a pipe: a tool that writes much never blocks on it.
  tool->errors_ = UniqueFd(memfd_create("tool-errors", MFD_CLOEXEC));
  const auto startTime = std::chrono::steady_clock::now();
  {
    // Held over the start, so that a cancel either comes before it (and nothing starts) or finds the
    // tool running and ends it.
    std::lock_guard lock(mutex_);
    if (cancelled_) return tool;
    tool->started_ = tool->process_.Start(command.program, command.arguments, workFolder_, tool->errors_.Get());
    if (tool->started_) {
      if (running_.empty()) firstRunningSince_ = std::chrono::steady_clock::now();
      running_.push_back(&tool->process_);
    }
  }
  startNanoseconds_ += NanosecondsSince(startTime);
  return tool;
}

ToolRun ToolRunner::Wait(RunningTool& tool) {
  ToolRun run;
  run.started = tool.started_;
  if (!tool.started_) return run;
  run.exitStatus = tool.process_.Wait();
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, &tool.process_);
    if (running_.empty()) runNanoseconds_ += NanosecondsSince(firstRunningSince_);
  }
  ++runs_;
  tool.started_ = false;
  if (tool.errors_.Valid()) ReadErrors(tool.errors_.Get(), run);
  return run;
}

void ToolRunner::Cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (ProcessInformation* process : running_) process->Terminate();
}

ToolTimes ToolRunner::Times() const {
  return {startNanoseconds_.load(), runNanoseconds_.load(), runs_.load()};
}
