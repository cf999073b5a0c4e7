/*
 * Runs a command-line batch. It refuses the request with a usage exit if any check fails.
 * Otherwise it builds the batch, its console view and the job runner, converts every file, prints
 * the summary and turns the result into an exit code.
 */
#include "cli/batch_convert.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "cli/batch_view.h"
#include "cli/console_jobs.h"
#include "cli/exit_codes.h"
#include "cli/user_texts.h"
#include "job/batch.h"
#include "texts/report_text.h"

namespace {

namespace fs = std::filesystem;

// Every problem that stops the batch before it starts, each told on standard error. False when there
// was one.
bool Acceptable(const BatchRequest& request) {
  // The error_code overloads report filesystem failures here instead of throwing.
  std::error_code error;
  // Every path the batch takes is made absolute from here.
  const fs::path outputFolder = fs::absolute(request.outputFolder, error);
  if (error) {
    std::fprintf(stderr, "frameloom-cli: can't read the current folder: %s\n", error.message().c_str());
    return false;
  }
  bool good = true;
  // is_directory gives false on an error too, so a missing or unreadable folder is told here.
  if (!fs::is_directory(outputFolder, error)) {
    std::fprintf(stderr, "frameloom-cli: --output-dir %s is no folder\n", request.outputFolder.c_str());
    good = false;
  }
  // Every refusal is printed, not just the first, so the user sees all problems at once.
  for (const Report& refusal : BatchRefusals(request.sources, request.outputFolder)) {
    std::fprintf(stderr, "frameloom-cli: %s", ReportText(refusal, UserCatalogue()).c_str());
    good = false;
  }
  return good;
}

}  // namespace

int RunBatch(const BatchRequest& request) {
  if (!Acceptable(request)) return kExitUsage;
  Batch batch(request.sources, request.outputFolder);
  BatchView view(batch, stdout, stderr, isatty(STDERR_FILENO) == 1, request.verbose);
  ConsoleJobs jobs(request.toolsFolder, view);
  jobs.Run(batch, request.overwrite ? ReplacePolicy::kReplace : ReplacePolicy::kKeepExisting, view);
  view.PrintSummary();
  // A close signal is checked before the counts, so a stopped batch exits with 128 plus the
  // signal's number, 130 for signal 2.
  if (const int signal = jobs.CloseSignal(); signal != 0) return kExitSignalBase + signal;
  // Skipped and failed files both keep the converted count below the file count, so either gives
  // the failure exit.
  return batch.Snapshot().counts.converted == batch.Files().size() ? kExitComplete : kExitFailed;
}
