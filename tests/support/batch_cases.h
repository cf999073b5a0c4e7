#pragma once

// A batch's rules as one table of cases, run with stand-in tools against the engine's batch
// (tests/job) and through both front ends (tests/cli, tests/app), each checking what it tells of
// them: the sources converted in turn, each into its name without its type in the output folder; a
// source that fails stops none of the others; a target that is there before the batch is kept and
// its source skipped, or replaced; one that appears while the batch runs is kept, or replaced.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace job_testing {

// What becomes of one source of a batch.
enum class SourceEnd {
  kConverted,           // a whole new file at its target
  kFailed,              // the source is gone by the start: its job fails (kSourceMissing)
  kKeptExisting,        // its target was there before the batch: kept, and no job run
  kKeptAppeared,        // its target appeared while its job ran: kept (kTargetAppeared)
  kKeptAppearedBefore,  // its target appeared before its turn: kept, no job run (kTargetAppeared)
};

struct BatchCase {
  const char* name;
  std::vector<std::string> sources;   // file names, in the batch's order
  std::string missing;                // a source that is never made; empty for none
  std::vector<std::string> existing;  // sources whose target holds "old" before the batch starts
  std::string appearsDuring;          // while the job of this source runs,
  std::string appearing;              // this source's target is written, holding "new"
  bool replace;                       // targets that are there are replaced; else kept
  std::vector<SourceEnd> ends;        // each source's, in order
  friend void PrintTo(const BatchCase& c, std::ostream* out) { *out << c.name; }
};

const std::vector<BatchCase>& BatchCases();

// A case's files under a fresh root: the sources in films/, the output folder out/ with the targets
// that are there before the batch, and stand-in tools of eight frames in Tools/.
class BatchCaseFolder {
 public:
  explicit BatchCaseFolder(const BatchCase& batchCase);

  const std::filesystem::path& Root() const { return root_.path(); }
  std::filesystem::path Tools() const { return root_ / "Tools"; }
  std::filesystem::path Sources() const { return root_ / "films"; }
  std::filesystem::path Output() const { return root_ / "out"; }
  // The case's sources in films/, absolute.
  std::vector<std::string> SourcePaths() const;
  // Where the source `index` is converted to: its name with ".mox" in place of its type.
  std::filesystem::path Target(std::size_t index) const;
  // What is not as the case's ends say, a line each; empty when all is: each converted target a whole
  // file of eight frames, each kept one as it was, no target for a failed source, the tools run for
  // exactly the sources whose jobs got that far, and nothing left in films/ or out/ but sources and
  // targets.
  std::string FilesNotAsEnded() const;

 private:
  const BatchCase& case_;
  testing_support::TempDir root_;
};

}  // namespace job_testing
