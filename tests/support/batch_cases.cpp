#include "support/batch_cases.h"

#include <algorithm>
#include <set>

#include "support/fake_tools.h"
#include "support/mox_file.h"

namespace job_testing {

namespace {

constexpr int kFrames = 8;

// Only the names matter here; the set makes the comparison with the expected names independent of
// listing order.
std::set<std::string> NamesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& [name, contents] : testing_support::FolderContents(folder)) names.insert(name);
  return names;
}

}  // namespace

const std::vector<BatchCase>& BatchCases() {
  using E = SourceEnd;
  // Built once and returned by reference, so it stays valid for the whole test run. Example from
  // the third case: b.mov's target holds "old" before the start, so that source is kKeptExisting.
  // During a.avi's video run, a.avi's own target is written with "new", so that source is
  // kKeptAppeared.
  static const std::vector<BatchCase> cases = {
      {"each source in turn, into its name without its type", {"a.avi", "clip.part1.mp4", "C.MOV"}, "", {}, "", "",
       false, {E::kConverted, E::kConverted, E::kConverted}},
      {"a source that fails stops none of the others", {"a.avi", "b.mov", "c.mp4"}, "b.mov", {}, "", "", false,
       {E::kConverted, E::kFailed, E::kConverted}},
      {"targets kept: one there skips its source, one that appears while its source converts stays",
       {"a.avi", "b.mov", "c.mp4"}, "", {"b.mov"}, "a.avi", "a.avi", false,
       {E::kKeptAppeared, E::kKeptExisting, E::kConverted}},
      {"targets replaced: both are", {"a.avi", "b.mov", "c.mp4"}, "", {"b.mov"}, "a.avi", "a.avi", true,
       {E::kConverted, E::kConverted, E::kConverted}},
      {"a target that appears before its source's turn skips it", {"a.avi", "b.mov"}, "", {}, "a.avi", "b.mov", false,
       {E::kConverted, E::kKeptAppearedBefore}},
  };
  return cases;
}

BatchCaseFolder::BatchCaseFolder(const BatchCase& batchCase) : case_(batchCase) {
  std::filesystem::create_directory(Sources());
  std::filesystem::create_directory(Output());
  for (const std::string& source : case_.sources) {
    // The missing source is never written, which is what makes its job fail.
    if (source != case_.missing) testing_support::WriteFileText(Sources() / source, "video");
  }
  for (std::size_t i = 0; i < case_.sources.size(); ++i) {
    for (const std::string& existing : case_.existing) {
      // Preexisting targets go through Target(i), so their names match the ones the batch derives.
      if (case_.sources[i] == existing) testing_support::WriteFileText(Target(i), "old");
    }
  }
  FakeToolsOptions tools = FakeTools(kFrames);
  for (std::size_t i = 0; i < case_.sources.size(); ++i) {
    if (case_.sources[i] == case_.appearing) tools.Appear(case_.appearsDuring, Target(i));
  }
  WriteFakeTools(Root(), tools);
}

std::vector<std::string> BatchCaseFolder::SourcePaths() const {
  std::vector<std::string> paths;
  for (const std::string& source : case_.sources) paths.push_back((Sources() / source).string());
  return paths;
}

std::filesystem::path BatchCaseFolder::Target(std::size_t index) const {
  // Only the last extension is dropped: "clip.part1.mp4" becomes "clip.part1.mox" and "C.MOV"
  // becomes "C.mox".
  return Output() / (std::filesystem::path(case_.sources[index]).stem().string() + ".mox");
}

std::string BatchCaseFolder::FilesNotAsEnded() const {
  std::string problems;
  std::vector<std::string> ran;  // the sources whose jobs ran their tools
  std::set<std::string> sources;
  std::set<std::string> targets;
  for (std::size_t i = 0; i < case_.sources.size(); ++i) {
    const std::string& source = case_.sources[i];
    const std::filesystem::path target = Target(i);
    // A missing source is not expected in films/ afterwards.
    if (source != case_.missing) sources.insert(source);
    // Only a failed source expects no file in out/; every other end leaves one there.
    if (case_.ends[i] != SourceEnd::kFailed) targets.insert(target.filename().string());
    std::string kept;
    switch (case_.ends[i]) {
      case SourceEnd::kConverted: {
        ran.push_back(source);
        const MoxFile file = ReadMoxFile(target);
        // A converted target must parse without error and hold exactly kFrames pictures.
        if (!file.error.empty() || file.pictures.size() != kFrames) problems += target.string() + " is no whole file\n";
        break;
      }
      case SourceEnd::kFailed:
        if (std::filesystem::exists(target)) problems += target.string() + " was made\n";
        break;
      case SourceEnd::kKeptExisting: kept = "old"; break;
      case SourceEnd::kKeptAppeared:
        // The target appeared during this source's own job, so its tools did run, unlike
        // kKeptExisting and kKeptAppearedBefore.
        ran.push_back(source);
        kept = "new";
        break;
      case SourceEnd::kKeptAppearedBefore: kept = "new"; break;
    }
    if (!kept.empty() && testing_support::ReadFileText(target) != kept) problems += target.string() + " was not kept\n";
  }
  std::vector<std::string> videoRuns;
  for (const auto& run : ReadToolLog(Root())) {
    // The video run, the first of a job's, takes the source first.
    if (run.at(0).ends_with("/mencoder.exe") && std::find(run.begin(), run.end(), "-ofps") != run.end()) {
      // The second logged entry, after the program path, is the source, which is reduced to its
      // file name. Because the log keeps run order, the comparison with `ran` checks order as well
      // as membership.
      videoRuns.push_back(std::filesystem::path(run.at(1)).filename().string());
    }
  }
  if (videoRuns != ran) problems += "the tools ran for other sources than those converted\n";
  // Set equality, so any leftover file in either folder counts as a problem.
  if (NamesIn(Sources()) != sources) problems += "films/ holds more than the sources\n";
  if (NamesIn(Output()) != targets) problems += "out/ holds more than the targets\n";
  return problems;
}

}  // namespace job_testing
