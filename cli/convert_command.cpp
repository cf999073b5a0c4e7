/*
 * Parses the convert command, chooses between one conversion and a batch, and finds the Tools
 * folder that both need. A single conversion checks both file types and makes both paths absolute.
 * It then runs the job through ConsoleJobs with a ConsoleView and turns the outcome into an exit
 * code. With --output-dir, every operand becomes a source handed to RunBatch.
 */
#include "cli/convert_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/batch_convert.h"
#include "cli/cli_status.h"
#include "cli/console_jobs.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/usage.h"
#include "cli/user_texts.h"
#include "job/file_types.h"
#include "texts/report_text.h"

namespace {

constexpr char kToolsFolderName[] = "Tools";

constexpr CommandOption kConvertOptions[] = {
    {"--tools", "a folder"}, {"--output-dir", "a folder"}, {"--overwrite", ""}, {"--verbose", ""}};

// The folder named Tools that holds the tools, or why it can't be found.
CliStatus FindToolsFolder(const std::string& toolsArgument, std::string& toolsFolder) {
  std::error_code error;
  // Without --tools, the folder is the one named Tools beside the executable that /proc/self/exe
  // resolves to.
  if (toolsArgument.empty()) {
    // The real path: a link to the program elsewhere (as on PATH) still finds the Tools beside it.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return CliStatus::Failure("can't find this program's folder: " + error.message());
    toolsFolder = (executable.parent_path() / kToolsFolderName).string();
    return {};
  }
  // Made absolute and normalized, so a/b/../Tools/ becomes a/Tools/; the next line drops its empty
  // last part, and any last part but Tools is refused.
  std::filesystem::path folder = std::filesystem::absolute(toolsArgument, error).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
  if (error || folder.filename() != kToolsFolderName) {
    return CliStatus::Failure(
        "--tools must name a folder called Tools (the tools are run as <its parent>/Tools/<tool>.exe): " + toolsArgument);
  }
  toolsFolder = folder.string();
  return {};
}

int ConvertOne(const std::string& toolsFolder, bool verbose, const std::string& sourceArgument,
               const std::string& targetArgument) {
  // The same type checks and reports as the dialog's file choices.
  if (!IsSupportedSourceType(sourceArgument)) {
    std::fputs(ReportText({.code = ReportCode::kUnsupportedSource, .path = sourceArgument}, UserCatalogue()).c_str(), stderr);
    return kExitUsage;
  }
  if (!IsSupportedTargetType(targetArgument)) {
    std::fputs(ReportText({.code = ReportCode::kUnsupportedTarget, .path = targetArgument}, UserCatalogue()).c_str(), stderr);
    return kExitUsage;
  }
  std::error_code error;
  const std::filesystem::path source = std::filesystem::absolute(sourceArgument, error);
  const std::filesystem::path target = std::filesystem::absolute(targetArgument, error);
  if (error) return UsageError("can't read the current folder: " + error.message());

  const char* timings = std::getenv("FRAMELOOM_TIMINGS");
  // Timings are shown only when FRAMELOOM_TIMINGS is exactly 1, and the bar is drawn in place only
  // when standard error is a terminal.
  ConsoleView view(stdout, stderr, isatty(STDERR_FILENO) == 1, timings != nullptr && std::string_view(timings) == "1",
                   verbose);
  JobResult result;
  int closeSignal;
  {
    ConsoleJobs jobs(toolsFolder, view);
    result = jobs.Run(source, target, ReplacePolicy::kReplace);
    closeSignal = jobs.CloseSignal();
  }
  view.Finish(result.toolTimes);
  // A cancelled run exits with 128 plus the signal's number, so SIGINT gives 130.
  if (result.outcome == JobOutcome::kCancelled) return kExitSignalBase + closeSignal;
  return result.outcome == JobOutcome::kComplete ? kExitComplete : kExitFailed;
}

}  // namespace

int RunConvert(const std::vector<std::string_view>& arguments) {
  CommandArguments parsed;
  // A value from ParseCommand ends the command with that exit code.
  if (const std::optional<int> ended = ParseCommand("convert", kConvertOptions, arguments, parsed)) return *ended;
  const std::optional<std::string> outputFolder = parsed.Value("--output-dir");
  const bool overwrite = parsed.Has("--overwrite");
  std::vector<std::string> files = parsed.Operands();
  // With --output-dir every operand is a source and at least one is needed; without it, exactly a
  // source and a target, and --overwrite is refused.
  if (outputFolder) {
    if (files.empty()) return UsageError("convert --output-dir needs at least one SOURCE");
  } else {
    if (overwrite) return UsageError("--overwrite goes with --output-dir");
    if (files.size() != 2) return UsageError("convert needs one SOURCE and one TARGET");
  }
  std::string toolsFolder;
  if (const CliStatus found = FindToolsFolder(parsed.Value("--tools").value_or(""), toolsFolder); !found.Ok()) {
    return UsageError(found.Reason());
  }
  const bool verbose = parsed.Has("--verbose");
  if (!outputFolder) return ConvertOne(toolsFolder, verbose, files[0], files[1]);
  return RunBatch({std::move(toolsFolder), *outputFolder, std::move(files), overwrite, verbose});
}
