#include "cli/convert_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/batch_convert.h"
#include "cli/console_jobs.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/usage.h"
#include "cli/user_texts.h"
#include "job/file_types.h"
#include "platform/status.h"
#include "texts/report_text.h"

namespace {

constexpr char kToolsFolderName[] = "Tools";

struct ConvertArguments {
  std::string toolsFolder;  // empty: the one beside the executable
  std::optional<std::string> outputFolder;  // a batch into this folder
  bool overwrite = false;
  bool verbose = false;
  bool help = false;
  std::vector<std::string> files;
};

// Fills the arguments of "convert", or says what is wrong with them.
Status Parse(const std::vector<std::string_view>& arguments, ConvertArguments& parsed) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (optionsEnded) {
      parsed.files.emplace_back(arguments[i]);
    } else if (arguments[i] == "--") {
      // Names that begin with '-' follow.
      optionsEnded = true;
    } else if (arguments[i] == "--tools") {
      if (i + 1 == arguments.size()) return Status::Failure("--tools needs a folder");
      parsed.toolsFolder = arguments[++i];
    } else if (arguments[i] == "--output-dir") {
      if (i + 1 == arguments.size()) return Status::Failure("--output-dir needs a folder");
      parsed.outputFolder = arguments[++i];
    } else if (arguments[i] == "--overwrite") {
      parsed.overwrite = true;
    } else if (arguments[i] == "--verbose") {
      parsed.verbose = true;
    } else if (arguments[i] == "--help" || arguments[i] == "-h") {
      parsed.help = true;
      return {};
    } else if (arguments[i].size() > 1 && arguments[i][0] == '-') {
      return Status::Failure("unknown option " + std::string(arguments[i]));
    } else {
      parsed.files.emplace_back(arguments[i]);
    }
  }
  if (parsed.outputFolder) {
    if (parsed.files.empty()) return Status::Failure("convert --output-dir needs at least one SOURCE");
  } else {
    if (parsed.overwrite) return Status::Failure("--overwrite goes with --output-dir");
    if (parsed.files.size() != 2) return Status::Failure("convert needs one SOURCE and one TARGET");
  }
  return {};
}

// The folder named Tools that holds the tools, or why it can't be found.
Status FindToolsFolder(const std::string& toolsArgument, std::string& toolsFolder) {
  std::error_code error;
  if (toolsArgument.empty()) {
    // The real path: a link to the program elsewhere (as on PATH) still finds the Tools beside it.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Status::Failure("can't find this program's folder: " + error.message());
    toolsFolder = (executable.parent_path() / kToolsFolderName).string();
    return {};
  }
  std::filesystem::path folder = std::filesystem::absolute(toolsArgument, error).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
  if (error || folder.filename() != kToolsFolderName) {
    return Status::Failure(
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
  if (result.outcome == JobOutcome::kCancelled) return kExitSignalBase + closeSignal;
  return result.outcome == JobOutcome::kComplete ? kExitComplete : kExitFailed;
}

}  // namespace

int RunConvert(const std::vector<std::string_view>& arguments) {
  ConvertArguments parsed;
  if (const Status parse = Parse(arguments, parsed); !parse.Ok()) return UsageError(parse.Reason());
  if (parsed.help) {
    PrintCommandHelp("convert");
    return kExitComplete;
  }
  std::string toolsFolder;
  if (const Status found = FindToolsFolder(parsed.toolsFolder, toolsFolder); !found.Ok()) {
    return UsageError(found.Reason());
  }
  if (!parsed.outputFolder) return ConvertOne(toolsFolder, parsed.verbose, parsed.files[0], parsed.files[1]);
  return RunBatch({std::move(toolsFolder), *parsed.outputFolder, std::move(parsed.files), parsed.overwrite,
                   parsed.verbose});
}
