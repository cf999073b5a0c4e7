#include "cli/batch_convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "cli/batch_view.h"
#include "cli/console_jobs.h"
#include "cli/exit_codes.h"
#include "cli/user_texts.h"
#include "container/mox_reader.h"
#include "job/batch_rules.h"
#include "job/file_types.h"
#include "texts/reader_text.h"
#include "texts/report_text.h"

namespace {

namespace fs = std::filesystem;

struct BatchFile {
  std::string source;  // as given
  std::string target;  // as shown: the output folder as given, then the name
  fs::path sourcePath;
  fs::path targetPath;
  std::uintmax_t sourceBytes = 0;
};

// Every problem that stops the batch before it starts, each told on standard error. False when there
// was one.
bool Planned(const BatchRequest& request, std::vector<BatchFile>& files) {
  bool good = true;
  std::error_code error;
  const fs::path outputFolder = fs::absolute(request.outputFolder, error);
  if (error || !fs::is_directory(outputFolder, error)) {
    std::fprintf(stderr, "frameloom-cli: --output-dir %s is no folder\n", request.outputFolder.c_str());
    good = false;
  }
  for (const std::string& source : request.sources) {
    // The same check and message as a single conversion's.
    if (!IsSupportedSourceType(source)) {
      std::fputs(ReportText({.code = ReportCode::kUnsupportedSource, .path = source}, UserCatalogue()).c_str(), stderr);
      good = false;
      continue;
    }
    BatchFile file;
    file.source = source;
    file.target = (fs::path(request.outputFolder) / BatchTargetName(source)).string();
    file.sourcePath = fs::absolute(source, error);
    if (error) {
      std::fprintf(stderr, "frameloom-cli: can't read the current folder: %s\n", error.message().c_str());
      return false;
    }
    file.targetPath = outputFolder / BatchTargetName(source);
    struct stat status;
    if (stat(source.c_str(), &status) == 0) file.sourceBytes = static_cast<std::uintmax_t>(status.st_size);
    files.push_back(std::move(file));
  }
  std::vector<std::string> sources;
  for (const BatchFile& file : files) sources.push_back(file.source);
  for (const auto& [earlier, later] : SameTargetSources(sources)) {
    std::fprintf(stderr, "frameloom-cli: %s and %s would both become %s\n", files[earlier].source.c_str(),
                 files[later].source.c_str(), files[later].target.c_str());
    good = false;
  }
  return good;
}

// "films/a.avi -> out/a.mox: 480 frames, 60.0 s of sound, 1234567 bytes, 12.3 s", read back from the
// finished file.
void PrintConverted(std::FILE* out, const BatchFile& file, double seconds) {
  const MoxInspection finished = InspectMoxFile(file.targetPath.string());
  std::fprintf(out, "%s -> %s: %u frames, ", file.source.c_str(), file.target.c_str(), finished.frameCount);
  if (finished.sound.frames > 0) {
    std::fprintf(out, "%.1f s of sound, ", finished.sound.seconds);
  } else {
    std::fputs("no sound, ", out);
  }
  std::fprintf(out, "%llu bytes, %.1f s", static_cast<unsigned long long>(finished.fileSize), seconds);
  if (!finished.Complete()) std::fprintf(out, " (but reading it back: %s)", FindingText(finished.problem, UserCatalogue()).c_str());
  std::fputc('\n', out);
}

}  // namespace

int RunBatch(const BatchRequest& request) {
  std::vector<BatchFile> files;
  if (!Planned(request, files)) return kExitUsage;

  std::FILE* out = stdout;
  std::vector<std::uintmax_t> sourceBytes;
  for (const BatchFile& file : files) sourceBytes.push_back(file.sourceBytes);
  BatchView view(stderr, isatty(STDERR_FILENO) == 1, request.verbose, std::move(sourceBytes));
  ConsoleJobs jobs(request.toolsFolder, view);

  std::size_t converted = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < files.size() && jobs.CloseSignal() == 0; ++i) {
    const BatchFile& file = files[i];
    std::error_code error;
    // A link at the target, even a broken one, is something of the user's there.
    if (!request.overwrite && fs::exists(fs::symlink_status(file.targetPath, error))) {
      view.SkipFile(i);
      view.ClearProgressLine();
      std::fprintf(out, "%s: skipped, %s exists (--overwrite replaces it)\n", file.source.c_str(),
                   file.target.c_str());
      std::fflush(out);
      ++skipped;
      continue;
    }
    view.BeginFile(i, fs::path(file.source).filename().string());
    const auto start = std::chrono::steady_clock::now();
    const JobOutcome outcome =
        jobs.Run(file.sourcePath, file.targetPath, request.overwrite ? ReplacePolicy::kReplace : ReplacePolicy::kKeepExisting)
            .outcome;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    view.EndFile(outcome == JobOutcome::kComplete);
    view.ClearProgressLine();
    if (outcome == JobOutcome::kComplete) {
      PrintConverted(out, file, seconds);
      ++converted;
    } else if (outcome == JobOutcome::kSkipped) {
      // The target appeared while the file was converted; the new file made way for it.
      std::fprintf(out, "%s: skipped, %s appeared meanwhile (--overwrite replaces it)\n", file.source.c_str(),
                   file.target.c_str());
      ++skipped;
    } else if (outcome == JobOutcome::kCancelled) {
      std::fprintf(out, "%s: cancelled\n", file.source.c_str());
    } else {
      std::fprintf(out, "%s: failed\n", file.source.c_str());
      ++failed;
    }
    std::fflush(out);
  }

  view.ClearProgressLine();
  const std::size_t notConverted = files.size() - converted - failed - skipped;
  std::fprintf(out, "%zu converted, %zu failed, %zu skipped", converted, failed, skipped);
  if (notConverted > 0) std::fprintf(out, ", %zu not converted (cancelled)", notConverted);
  std::fputc('\n', out);
  std::fflush(out);
  if (const int signal = jobs.CloseSignal(); signal != 0) return kExitSignalBase + signal;
  return converted == files.size() ? kExitComplete : kExitFailed;
}
